// The module's units and their start-up and shut-down steps: the order a load makes and an unload
// frees them in, and what a unit built on by several others costs (one start, one stop).
#include "form/UNmMovtoUnit.h"
#include "host/base/ModuleUnits.h"
#include "host/base/Ugnnorma.h"
#include "host/ctl/Udateinfo.h"

#include <gtest/gtest.h>

namespace
{

// A unit whose every step writes its name into the log.
ModuleUnits::Unit recorded(const QString &name, QStringList &log, bool createFails = false)
{
    return {name, [&log, name] { log << QStringLiteral("init ") + name; },
            [&log, name] { log << QStringLiteral("fin ") + name; },
            [&log, name, createFails](Session &) {
                log << QStringLiteral("create ") + name;
                if (createFails) throw std::runtime_error("no");
            },
            [&log, name] { log << QStringLiteral("release ") + name; }};
}

TEST(ModuleUnits, StepsRunInTheOrderAddedAndUndoInTheReverseOne)
{
    QStringList log;
    ModuleUnits units;
    EXPECT_TRUE(units.add(recorded("a", log)));
    EXPECT_TRUE(units.add(recorded("b", log)));
    EXPECT_FALSE(units.add(recorded("a", log))) << "a unit used by two is added once";
    EXPECT_TRUE(units.add(recorded("c", log)));
    Session session;

    units.initialize();
    units.initialize();
    units.create(session);
    units.release();
    units.create(session); // a second load: the units are not started again
    units.release();
    units.finalize();
    units.finalize();
    EXPECT_EQ(log, QStringList({"init a", "init b", "init c", "create a", "create b", "create c",
                                "release c", "release b", "release a", "create a", "create b",
                                "create c", "release c", "release b", "release a", "fin c",
                                "fin b", "fin a"}));
}

TEST(ModuleUnits, AFailedCreateStopsThereAndReleaseStillFreesEveryUnit)
{
    QStringList log;
    ModuleUnits units;
    units.add(recorded("a", log));
    units.add(recorded("b", log, true));
    units.add(recorded("c", log));
    Session session;
    EXPECT_THROW(units.create(session), std::runtime_error);
    units.release();
    EXPECT_EQ(log, QStringList({"create a", "create b", "release c", "release b", "release a"}));
}

TEST(ModuleUnits, TheWindowBringsEveryUnitOfTheModuleInLoadOrder)
{
    ModuleUnits units;
    UNmMovto::registerUnits(units);
    // The data module first, then the window, the report form and the lookup dialog: an unload
    // frees them the other way round. The package's units come before all of them and go after.
    EXPECT_EQ(units.names(),
              QStringList({"VorlixBase", "Ugnnorma", "Montoescrito", "Udateinfo", "Scexcelexport",
                           "DNmMovto", "UNmMovto", "RNmMovto", "DLLUFORM"}));

    ASSERT_FALSE(Ugnnorma::initialized());
    units.initialize();
    EXPECT_TRUE(Ugnnorma::initialized());
    EXPECT_TRUE(Montoescrito::initialized());
    EXPECT_TRUE(Udateinfo::initialized());
    EXPECT_TRUE(Scexcelexport::initialized());
    units.finalize();
    EXPECT_FALSE(Ugnnorma::initialized());
    EXPECT_FALSE(Montoescrito::initialized());
    EXPECT_FALSE(Udateinfo::initialized());
    EXPECT_FALSE(Scexcelexport::initialized());
}

} // namespace
