// The map file thread against the HTTP peer: a map of another file is
// fetched through the program's own HTTP client and "HTMLToMap" stream; a
// file without the map, or none at all, marks the map failed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/map.h"
#include "net/async.h"
#include "net/httpload.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/winsock.h"
#include "tests/net/net_win_helpers.h"

namespace {

std::vector<int> g_reports;

void RecordReport(BrowserWindow *, int id, const char *, const char *)
{
    g_reports.push_back(id);
}

class MapLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *state = std::getenv("EVANTOR_PEER_STATE");
        // The run starts the peer: without it these tests fail, not skip.
        ASSERT_TRUE(state && state[0]) << "EVANTOR_PEER_STATE is not set: no HTTP peer";
        state_ = WinePath(state);
        const int port = std::atoi(ReadAll(state_ + "\\port").c_str());
        ASSERT_GT(port, 0);
        base_ = "http://127.0.0.1:" + std::to_string(port);

        PREF_SetDefaults();
        THR_Init();
        NET_InstallPlatform();
        NetHost host = {};
        host.reportError = RecordReport;
        host.prefs = &g_prefs;
        NET_SetHost(&host);
        g_reports.clear();
        ASSERT_EQ(0, NET_LoadWinsock(1));
        ASSERT_NE(nullptr, NET_CreateNoticeWindow());
        NET_InitWaitTable();
        HTTP_InstallProtocol();
        MAP_Install();
        window_ = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, window_);
    }

    void TearDown() override
    {
        THR_KillOwner(window_);
        THR_Init();
        WIN_FreeRecord(window_);
        MAP_FreeAll();
        PROTO_SetBuiltin("http", nullptr, nullptr);
        NET_InitWaitTable();
        NET_DestroyNoticeWindow();
        NET_UnloadWinsock();
    }

    // Runs the map thread for the map to its end.
    void Load(ImageMap *map)
    {
        auto *job = static_cast<MapLoadJob *>(MEM_Alloc(sizeof(MapLoadJob)));
        ASSERT_NE(job, nullptr);
        job->map = map;
        ASSERT_NE(nullptr, THR_Create(MAP_LoadThread, job, window_));
        EXPECT_TRUE(PumpUntil([&] { return !THR_OwnerHasThreads(window_); }, 15000));
    }

    // Requests of the peer's log that start with the text.
    int Asked(const std::string &start)
    {
        int count = 0;
        WIN32_FIND_DATAA found;
        const std::string directory = state_ + "\\log\\";
        HANDLE search = FindFirstFileA((directory + "*.req").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return 0;
        do {
            count += ReadAll(directory + found.cFileName).rfind(start, 0) == 0;
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return count;
    }

    std::string state_, base_;
    BrowserWindow *window_ = nullptr;
};

TEST_F(MapLoadTest, AMapOfAnotherFileIsFetchedAndHit)
{
    const std::string file = base_ + "/file/map-file.htm";
    ImageMap *map = MAP_Use((file + "#nav").c_str());
    ASSERT_NE(map, nullptr);
    Load(map);
    EXPECT_EQ(map->state, MAP_STATE_LOADED);
    ASSERT_EQ(map->areaCount, 2);
    const char *left = MAP_HitTest(map, 5, 5);
    const char *round = MAP_HitTest(map, 30, 15);
    ASSERT_TRUE(left && round);
    EXPECT_EQ(std::string(left), base_ + "/file/left.htm");
    EXPECT_EQ(std::string(round), base_ + "/ok/round");
    EXPECT_EQ(MAP_HitTest(map, 25, 25), nullptr);

    // Loaded: a second thread fetches nothing.
    const int before = Asked("GET /file/map-file.htm ");
    EXPECT_GE(before, 1);
    Load(map);
    EXPECT_EQ(Asked("GET /file/map-file.htm "), before);
}

TEST_F(MapLoadTest, AMissingMapOrFileFailsAndIsNotFetchedAgain)
{
    const int earlier = Asked("GET /status/404 ");
    for (const std::string &key : {base_ + "/file/map-file.htm#absent", base_ + "/status/404#nav"}) {
        SCOPED_TRACE(key);
        ImageMap *map = MAP_Use(key.c_str());
        ASSERT_NE(map, nullptr);
        Load(map);
        EXPECT_EQ(map->state, MAP_STATE_FAILED);
        EXPECT_EQ(map->areaCount, 0);
    }
    const int before = Asked("GET /status/404 ");
    EXPECT_EQ(before, earlier + 1);
    Load(MAP_Find((base_ + "/status/404#nav").c_str()));
    EXPECT_EQ(Asked("GET /status/404 "), before);
}

TEST_F(MapLoadTest, AMapNoLongerCachedIsNeitherReadNorFetched)
{
    // A record the cache never held (or has let go of): the thread must
    // find its key missing before it reads a field.
    auto *gone = static_cast<ImageMap *>(MEM_Alloc(sizeof(ImageMap)));
    ASSERT_NE(gone, nullptr);
    gone->state = MAP_STATE_NEEDED;
    const int before = Asked("GET /file/map-file.htm ");
    Load(gone);
    EXPECT_EQ(gone->state, MAP_STATE_NEEDED);
    EXPECT_EQ(Asked("GET /file/map-file.htm "), before);
    MEM_Free(gone);
}

}  // namespace
