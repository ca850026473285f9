// The DDE client against a listener that takes every conversation and
// never answers (the e2e tests' stand-in, started here), with the time-out
// of its transactions cut short.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "dialogs/ddeserver.h"

namespace {

constexpr char kListener[] = "VTHANG";
constexpr DWORD kBound = 500;  // the time-out the test gives transactions

// The stand-in's path as the system under test names it.
std::string PeerPath()
{
    std::string path = EVANTOR_DDEPEER;
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
        std::replace(path.begin(), path.end(), '/', '\\');
    }
    return path;
}

std::string LogPath()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "evantor-ddeclient-hang.log";
}

std::string ReadLog()
{
    std::string text;
    if (FILE *file = std::fopen(LogPath().c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// The transactions the listener was sent (its "ready" line aside).
int Sent()
{
    const std::string log = ReadLog();
    int lines = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        lines += log.compare(at, 6, "ready|") != 0 ? 1 : 0;
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
}

// Takes messages (the notice timer and the DDE replies come as messages)
// for that long, or until `done` holds.
template <typename Done>
bool PumpFor(DWORD bound, Done done)
{
    const DWORD begun = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        if (done())
            return true;
        if (GetTickCount() - begun >= bound)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

class DdeClientTimeOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteFileA(LogPath().c_str());
        ASSERT_EQ(1, DDE_Init());
        DDE_SetTransactionBound(kBound);
        std::string command = "\"" + PeerPath() + "\" " + kListener + " \""
            + LogPath() + "\" silent";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                                   CREATE_NO_WINDOW, nullptr, nullptr, &startup, &peer_))
            << GetLastError();
        ASSERT_TRUE(PumpFor(15000, [] { return ReadLog().find("ready|") != std::string::npos; }));
    }
    void TearDown() override
    {
        if (peer_.hProcess) {
            TerminateProcess(peer_.hProcess, 0);
            WaitForSingleObject(peer_.hProcess, 5000);
            CloseHandle(peer_.hProcess);
            CloseHandle(peer_.hThread);
        }
        DDE_Shutdown();
        DDE_SetTransactionBound(0);
        DeleteFileA(LogPath().c_str());
    }
    PROCESS_INFORMATION peer_ = {};
};

// A listener that never answers holds the first notice of a load for one
// time-out; then that load sends it nothing more, neither what waited
// behind that notice nor later progress.  The next load tries it again.
TEST_F(DdeClientTimeOut, AHangingListenerCostsOneTimeOutPerLoad)
{
    constexpr int32_t kSerial = 77;
    ASSERT_NE(nullptr, DDE_AddTransaction(DDE_Lists(), kSerial, kListener));
    DDE_SendBeginProgress(kListener, kSerial, "Loading");
    DDE_SendSetProgressRange(kListener, kSerial, 100);
    DDE_SendMakingProgress(nullptr, kListener, kSerial, "Loading", 10, 0);
    DDE_SendEndProgress(kListener, kSerial);
    ASSERT_TRUE(PumpFor(5000, [] { return Sent() > 0; }));
    EXPECT_NE(nullptr, DDE_FindProgressTransaction(DDE_Lists(), kListener, kSerial))
        << "given up before its time-out";
    // The time-out, and as long again for anything that should not follow.
    PumpFor(3 * kBound, [] { return false; });
    EXPECT_EQ(nullptr, DDE_FindProgressTransaction(DDE_Lists(), kListener, kSerial))
        << "the listener is still sent this load's progress";
    DDE_SendMakingProgress(nullptr, kListener, kSerial, "Loading", 50, 0);
    DDE_SendEndProgress(kListener, kSerial);
    PumpFor(2 * kBound, [] { return false; });
    EXPECT_EQ(1, Sent()) << ReadLog();
    EXPECT_NE(nullptr, DDE_FindTransactionBySerial(DDE_Lists(), kSerial)) << "the load was dropped";

    // Another load of the same listener.
    ASSERT_NE(nullptr, DDE_AddTransaction(DDE_Lists(), kSerial + 1, kListener));
    DDE_SendBeginProgress(kListener, kSerial + 1, "Loading");
    EXPECT_TRUE(PumpFor(5000, [] { return Sent() == 2; })) << ReadLog();
}

}  // namespace
#endif  // _WIN32
