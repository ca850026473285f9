// The window tests' catch of error reports: each line the program would
// show goes into a list instead, for the test to read.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

inline std::vector<std::string> &TEST_ReportLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// From now on reports are caught (ERR_SetHooks(nullptr) ends it); the list
// starts empty.
inline void TEST_CatchReports()
{
    ErrorHooks errors = {};
    errors.showLine = [](BrowserWindow *, const char *line) { TEST_ReportLines().push_back(line); };
    ERR_SetHooks(&errors);
    TEST_ReportLines().clear();
}
