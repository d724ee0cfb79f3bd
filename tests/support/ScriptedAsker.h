#pragma once
// The user of a conflict in a test: answers each case as told (back to edit once the answers
// run out) and keeps what it was asked.

#include "host/base/ConflictResolver.h"

struct ScriptedAsker : ConflictAsker {
    QVector<ConflictChoice> answers;
    QVector<ConflictCase> asked;
    ConflictChoice askConflict(const ConflictCase &c) override
    {
        asked << c;
        return answers.isEmpty() ? ConflictChoice::Edit : answers.takeFirst();
    }
};
