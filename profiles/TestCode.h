#pragma once
// The outcome code of one device under test: whether it passed, the string
// resource naming the outcome and the code itself. The profile keeps one per
// device; the code tables that fill it belong to the reports.
#include "core/CObject.h"

class TestCode : public CObject {
public:
    int passed = 0;
    int stringID = -1;
    int code = -1;
};
