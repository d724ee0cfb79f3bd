#pragma once
// The dry run and the apply of a file's rows into a client dataset. Each row goes in as a typed
// row does: a new record (the dataset's own defaults), each mapped cell into its field as typed
// text (numbers in the file's convention, dates in the day-first forms), then Post (required
// fields, the dataset's own checks). A row whose values are those of a row already on the server,
// or of a row earlier in the file, is refused too. The dry run keeps nothing; the apply checks
// again, keeps the rows only when every one passes and sends them as one apply, recorded in the
// trail as one operation.

#include "ImportTable.h"
#include "platform/db/ClientDataSet.h"

#include <functional>

namespace MovementImport
{

// One refusal: the row (index into the table's rows), its line in the file, the column's title
// (empty for the row as a whole) and why, in the dataset's own words.
struct Issue {
    int row = -1;
    int line = 0;
    QString column;
    QString message;
};

struct Outcome {
    int rows = 0;
    QVector<Issue> issues;
    bool applied = false;
    bool passed() const { return issues.isEmpty(); }
};

// How the file writes numbers: a decimal comma and a thousands point, or the other way round.
enum class Convention { Comma, Point };
vxl::FormatSettings settingsOf(Convention convention);
// The convention of the file's numbers in the mapped columns of fields typed as numbers: the one
// every cell reads in, when only one does; false when both would read some cell to different
// numbers (the user must say which) or a cell reads in neither (then either will do, and the
// dry run says what is wrong with that cell).
bool detectConvention(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                      Convention &convention);
QString conventionName(Convention convention); // "coma decimal (1.234,56)"

struct Target {
    vxl::TClientDataSet *dataSet = nullptr;
    QString table;        // the table the dataset writes, for reading the rows already there
    QString companyField; // rows of another company are refused
    int company = 0;
    // Fields whose values are the dataset's own stamps (who and when), left out of "same values".
    QStringList stamped;
    // Told before and after the rows of a run go in: the owner of the dataset's checks may do
    // once what it does for every typed row (open its queries, look a code up).
    std::function<void()> beginRows, endRows;
};

class MovementImporter
{
public:
    explicit MovementImporter(Target target);

    // progress(rows done) is called now and then.
    Outcome check(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                  const vxl::FormatSettings &numbers,
                  const std::function<void(int)> &progress = {});
    // Throws what the server said when the apply fails; nothing is then kept.
    Outcome apply(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                  const vxl::FormatSettings &numbers,
                  const std::function<void(int)> &progress = {});

    // The detail the trail keeps for an import: the file's name and its row count.
    static QString operationDetail(const ImportTable &table);

private:
    Outcome run(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                const vxl::FormatSettings &numbers, bool keep,
                const std::function<void(int)> &progress);
    QList<vxl::TField *> compared() const;
    QString rowKey(const QList<vxl::TField *> &fields) const;
    QHash<QString, int> existingRows(const ImportTable &table,
                                     const QVector<vxl::TField *> &mapping,
                                     const vxl::FormatSettings &numbers);
    Target m_target;
};

// The issues as lines for a person: "Línea 12, Cuenta: La Cuenta [9] ... No Existe."
QStringList issueLines(const Outcome &outcome);
// The issues as a CSV file (line, column, message and the row's cells) for the user to fix.
QString issuesCsv(const ImportTable &table, const Outcome &outcome);

} // namespace MovementImport
