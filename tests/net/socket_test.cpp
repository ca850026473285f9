// The socket library binding and the socket steps, run for real over
// loopback: the steps wait in the table, the library's notices reach the
// notice window, and a bounded pump runs messages and thread steps.
#include "net/async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/mem.h"
#include "core/window.h"
#include "net/winsock.h"
#include "tests/net/net_fakes.h"
#include "tests/net/net_win_helpers.h"

using namespace nettest;

namespace {

// Spells out the texts these tests may cause to be shown, with their '%s' in place. Other ids fall
// back to the shared test text.
const char *SocketTexts(int id)
{
    switch (id) {
    case 20003: return "Finding the address for the system '%s'";
    case 20055: return "Insufficient memory for requested operation.  Close unused applications and try again.";
    case 20060: return "The program could not initialize the network.  Make sure your network connection is configured correctly.  You can still view local files.";
    case 20061: return "The program could not find the address for '%s'.";
    default: return TestString(id);
    }
}

// Runs one step as a thread of its own until the thread has ended.
bool RunStep(ThreadStep step, void *args, DWORD milliseconds = 5000)
{
    // The args go to the thread once it exists. Only when no thread could be made are they freed
    // here.
    Thread *thread = THR_Create(step, args, nullptr);
    if (!thread) {
        MEM_Free(args);
        return false;
    }
    // Args often point at locals of the caller, such as its result. So this waits for the thread
    // to end and does not return as soon as a result shows up. False means the time ran out.
    return PumpUntil([thread] { return !THR_IsAlive(thread); }, milliseconds);
}

template <typename Args>
Args *NewArgs()
{
    // From MEM_Alloc, because the args are released with MEM_Free, as RunStep does when no thread
    // is made.
    return static_cast<Args *>(MEM_Alloc(sizeof(Args)));
}

uint32_t Ip(const char *text)
{
    return static_cast<uint32_t>(WS_InetAddr(text));
}

AddressList List(std::initializer_list<const char *> addresses, int current = 0)
{
    AddressList list = {};
    // Copies without a bounds check, so a caller must not pass more than NET_MAX_ADDRESSES
    // addresses.
    for (const char *a : addresses)
        list.addresses[list.count++] = Ip(a);
    list.current = static_cast<uint16_t>(current);
    return list;
}

// ---- A peer on 127.0.0.1 -----------------------------------------------------------

// A listener polled from a std::thread; every wait there is bounded too.
class Peer {
public:
    // The backlog is a parameter because one test wants a queue that fills at once and another
    // needs many connections to sit in it unaccepted.
    explicit Peer(int backlog = 8)
    {
        listener_ = WS_Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Ip("127.0.0.1");
        int length = sizeof address;
        u_long on = 1;
        // Each call runs only if those before it worked, and ok_ holds the result of the whole
        // chain. The listener is made non-blocking so that Accept can poll it and still notice
        // stop_.
        ok_ = listener_ != INVALID_SOCKET
              && WS_Bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
              && WS_GetSockName(listener_, reinterpret_cast<sockaddr *>(&address), &length) == 0
              && WS_Listen(listener_, backlog) == 0
              && WS_IoctlSocket(listener_, static_cast<long>(FIONBIO), &on) == 0;
        port_ = address.sin_port;
    }

    ~Peer()
    {
        // The order matters: the flag makes the polling loops give up, the join waits for the
        // thread, and only then is the listener closed that the thread was using.
        stop_ = true;
        Join();
        if (listener_ != INVALID_SOCKET)
            WS_CloseSocket(listener_);
    }

    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }  // network order

    // Accepts one connection in the background and hands it to the session.
    void Serve(std::function<void(SOCKET)> session)
    {
        // The session is captured by value, because Serve returns while the thread is still to
        // call it. Locals the session refers to must outlive the thread, and are to be read only
        // after Join.
        thread_ = std::thread([this, session] {
            SOCKET client = Accept(10000);
            if (client == INVALID_SOCKET)
                return;
            session(client);
            // Closing here is what the client sees as the end of the data once the session has
            // returned.
            WS_CloseSocket(client);
        });
    }

    void Join()
    {
        // Tests join early to read what the session recorded. The destructor then joins again,
        // which the check makes harmless.
        if (thread_.joinable())
            thread_.join();
    }

    // Receives until `enough` says so, the peer closes, or the time is up.
    std::string Receive(SOCKET s, const std::function<bool(const std::string &)> &enough,
                        DWORD milliseconds = 10000)
    {
        std::string data;
        char buffer[65536];
        DWORD start = GetTickCount();
        // The difference of two unsigned tick counts stays right even when the counter wraps
        // round.
        while (!stop_ && !enough(data) && GetTickCount() - start < milliseconds) {
            // 0 is the other side's close and ends the loop. A negative result is tried again
            // after a millisecond, whatever its cause, until the time is up.
            int n = WS_Recv(s, buffer, sizeof buffer, 0);
            if (n > 0)
                data.append(buffer, static_cast<size_t>(n));
            else if (n == 0)
                break;
            else
                Sleep(1);
        }
        return data;
    }

    void Send(SOCKET s, const std::string &data)
    {
        size_t sent = 0;
        DWORD start = GetTickCount();
        while (sent < data.size() && GetTickCount() - start < 10000) {
            // A send may take only part of the data, so the next one starts behind what has gone.
            int n = WS_Send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else
                Sleep(1);
        }
    }

    // Atomic because the test's thread sets it while the peer's thread polls it.
    std::atomic<bool> stop_{false};

private:
    SOCKET Accept(DWORD milliseconds)
    {
        DWORD start = GetTickCount();
        // Polls with short sleeps, so that a client that never comes costs the thread the given
        // time at most and the destructor can cut it short.
        while (!stop_ && GetTickCount() - start < milliseconds) {
            SOCKET s = WS_Accept(listener_, nullptr, nullptr);
            if (s != INVALID_SOCKET)
                return s;
            Sleep(1);
        }
        return INVALID_SOCKET;
    }

    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    bool ok_ = false;
    std::thread thread_;
};

bool EndsHeader(const std::string &data)
{
    // The blank line that ends an HTTP header.
    return data.find("\r\n\r\n") != std::string::npos;
}

// ---- Files for the library tests ---------------------------------------------------

std::string SystemFile(const char *name)
{
    // Asks Windows for the directory, as its place differs from one installation to another.
    char directory[MAX_PATH];
    GetSystemDirectoryA(directory, sizeof directory);
    return std::string(directory) + "\\" + name;
}

bool WriteAll(const std::string &path, const std::string &data)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as a failure too, since a cut-off library file would make a loading
    // test fail for the wrong reason.
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)
              && written == data.size();
    CloseHandle(file);
    return ok;
}

// ---- Fixtures ------------------------------------------------------------------------

class SocketTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        // The host goes in before the library is loaded, so that preferences, texts and the report
        // recorder are in place for whatever the load does.
        NetHost host = {};
        host.reportError = RecordReport;
        host.getString = SocketTexts;
        host.prefs = prefs_;
        NET_SetHost(&host);
        prefs_->useAsyncDns = 1;
        prefs_->connectTimeout = 120;
        ASSERT_EQ(0, NET_LoadWinsock(1));
        // NET_LoadWinsock also returns 0 when it bound nothing, so only this check proves that
        // real sockets are there.
        ASSERT_EQ(1, NET_IsAvailable());
        ASSERT_NE(nullptr, NET_CreateNoticeWindow());
        NET_InitWaitTable();
        DNS_ClearCache();
    }

    void TearDown() override
    {
        THR_KillOwner(nullptr);  // aborts free their waits and close their sockets
        EXPECT_EQ(0, NET_WaitCount());
        NET_InitWaitTable();
        // Settings that single tests change are global, so they are put back here for the next
        // test.
        NET_SetConnectTimeoutMinimum(0);
        NET_DestroyNoticeWindow();
        NET_UnloadWinsock();
        WIN_SetKeptConnectionCloser(WIN_KEPT_HTTP, nullptr);
        WIN_SetKeptConnectionCloser(WIN_KEPT_NEWS, nullptr);
        NetFixture::TearDown();
    }

    // Connects to the list; the socket, or INVALID_SOCKET with *result -1.
    SOCKET Connect(AddressList *list, uint16_t port, int *result, const char *host = nullptr,
                   uint32_t *peer = nullptr, DWORD milliseconds = 5000)
    {
        auto *a = NewArgs<NetConnectArgs>();
        SOCKET s = INVALID_SOCKET;
        *result = 99;
        // The step writes through pointers to locals of this function. That works because RunStep
        // pumps until the thread has ended.
        a->socket = &s;
        a->addresses = list;
        a->port = port;
        a->result = result;
        a->peer = peer;
        a->host = host;
        EXPECT_TRUE(RunStep(NET_ConnectStep, a, milliseconds));
        return s;
    }

    int Send(SOCKET s, const std::string &data)
    {
        auto *a = NewArgs<NetSendArgs>();
        int result = 99;
        a->socket = s;
        // Points into the caller's string, which has to stay unchanged until the step is done.
        a->data = data.data();
        a->length = static_cast<int>(data.size());
        a->result = &result;
        EXPECT_TRUE(RunStep(NET_SendStep, a, 10000));
        return result;
    }

    // Everything until the peer closes, through the input buffers' receive.
    std::string ReceiveAll(SOCKET s, int *last)
    {
        std::string data;
        InputBuffer *block = NBUF_New(s);
        // Each round runs one fill as a thread of its own. The loop ends on the peer's close (0)
        // or an error (negative), and *last tells the caller which. The count is just a bound.
        for (int i = 0; i < 10000; ++i) {
            auto *fill = NewArgs<NbufFillArgs>();
            *last = 99;
            fill->block = block;
            fill->result = last;
            if (!RunStep(NBUF_FillThread, fill) || *last <= 0)
                break;
            // The bytes of this fill lie between read and end of the block.
            data.append(block->data + block->read, static_cast<size_t>(block->end - block->read));
        }
        NBUF_Free(block);
        return data;
    }

    int Resolve(const char *text, AddressList *list, uint16_t *port, char *name = nullptr,
                DWORD milliseconds = 10000)
    {
        auto *a = NewArgs<DnsResolveArgs>();
        // 99 is a start value that the tests do not expect from any step, so a result nobody wrote
        // is noticed.
        int result = 99;
        a->addresses = list;
        a->port = port;
        a->hostText = text;
        a->result = &result;
        a->hostName = name;
        EXPECT_TRUE(RunStep(DNS_ResolveStep, a, milliseconds));
        return result;
    }
};

// ---- Binding -------------------------------------------------------------------------

class BindingTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        NetHost host = {};
        host.reportError = RecordReport;
        host.getString = SocketTexts;
        host.prefs = prefs_;
        NET_SetHost(&host);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // The process id keeps the directories of two test runs at the same time apart.
        std::string base = std::string(temp) + "evantor-sock-" + std::to_string(GetCurrentProcessId());
        // Files planted beside the program itself must never be taken.
        char program[MAX_PATH];
        GetModuleFileNameA(nullptr, program, sizeof program);
        program_ = program;
        // Cutting at the last backslash leaves the program's directory.
        program_.erase(program_.rfind('\\'));
        system_ = base + "-system";
        CreateDirectoryA(system_.c_str(), nullptr);
        // The library's bytes are kept in memory as the raw material for the copies the tests
        // plant.
        wsock_ = ReadAll(SystemFile("wsock32.dll"));
        ASSERT_FALSE(wsock_.empty());
    }

    void TearDown() override
    {
        // Unloading comes first, because Windows does not delete the file of a mapped library.
        NET_UnloadWinsock();
        NET_SetSystemDirectory(nullptr);
        // 257 is 0x0101, the Winsock way to write version 1.1.
        NET_SetRequestedVersion(257);
        for (const std::string &file : files_)
            DeleteFileA(file.c_str());
        // Works only on an empty directory, so the planted files are deleted before it.
        RemoveDirectoryA(system_.c_str());
        NetFixture::TearDown();
    }

    std::string Place(const std::string &directory, const char *name, const std::string &data)
    {
        std::string path = directory + "\\" + name;
        // A new file, not the old one rewritten: the loader may keep the old
        // image for the same file.
        DeleteFileA(path.c_str());
        EXPECT_TRUE(WriteAll(path, data));
        // Remembered for TearDown, which also removes the files planted beside the program.
        files_.push_back(path);
        return path;
    }

    // A copy of the system library without Wine's built-in mark, so that
    // the loader maps the file itself, optionally with one export renamed
    // (the names stay in sorted order).
    std::string Unmarked(const char *without = nullptr)
    {
        std::string data = wsock_;
        const std::string marker = "Wine builtin DLL";
        size_t at = data.find(marker);
        // The mark is overwritten with as many zero bytes, so nothing in the file moves. Only the
        // first 0x100 bytes count, so the same text further on is left alone.
        if (at != std::string::npos && at < 0x100)
            data.replace(at, marker.size(), marker.size(), '\0');
        if (without) {
            // The zero bytes on both sides make the search match the complete name, not a part of
            // a longer one.
            std::string needle = std::string(1, '\0') + without + std::string(1, '\0');
            at = data.find(needle);
            EXPECT_NE(std::string::npos, at);
            // size() - 2 is the last letter of the name, just before the closing zero. Adding 1
            // turns "WSACancelAsyncRequest" into "WSACancelAsyncRequesu", which has the same
            // length.
            if (at != std::string::npos)
                data[at + needle.size() - 2] += 1;
        }
        return data;
    }

    static void ExpectFailingRoutines()
    {
        ASSERT_EQ(0, NET_IsAvailable());  // real calls here would start real work
        sockaddr_in address = {};
        auto *any = reinterpret_cast<sockaddr *>(&address);
        int length = sizeof address;
        char text[64];
        u_long word = 0;
        // Unbound routines can still be called, and each gives a failure value of its kind:
        // INVALID_SOCKET, -1 or null. The byte order routines give 0. Socket 1 is a made-up
        // number.
        EXPECT_EQ(INVALID_SOCKET, WS_Accept(1, any, &length));
        EXPECT_EQ(-1, WS_Bind(1, any, length));
        EXPECT_EQ(-1, WS_CloseSocket(1));
        EXPECT_EQ(-1, WS_Connect(1, any, length));
        EXPECT_EQ(-1, WS_GetSockName(1, any, &length));
        EXPECT_EQ(0, WS_Htons(80));
        EXPECT_EQ(0u, WS_Htonl(80));
        // 0 here, where Winsock's own routine reports a bad text as INADDR_NONE.
        EXPECT_EQ(0u, WS_InetAddr("127.0.0.1"));
        EXPECT_EQ(-1, WS_Listen(1, 5));
        EXPECT_EQ(0, WS_Ntohs(80));
        EXPECT_EQ(-1, WS_Recv(1, text, sizeof text, 0));
        EXPECT_EQ(-1, WS_Send(1, text, 1, 0));
        EXPECT_EQ(INVALID_SOCKET, WS_Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        EXPECT_EQ(nullptr, WS_GetHostByAddr(text, 4, AF_INET));
        EXPECT_EQ(nullptr, WS_GetHostByName("localhost"));
        EXPECT_EQ(-1, WS_GetHostName(text, sizeof text));
        WSADATA data;
        EXPECT_EQ(-1, WS_Startup(257, &data));
        EXPECT_EQ(-1, WS_Cleanup());
        EXPECT_EQ(-1, WS_GetLastError());
        EXPECT_EQ(FALSE, WS_IsBlocking());
        EXPECT_EQ(-1, WS_CancelBlockingCall());
        EXPECT_EQ(-1, WS_UnhookBlockingHook());
        EXPECT_EQ(nullptr, WS_SetBlockingHook(nullptr));
        EXPECT_EQ(-1, WS_SetSockOpt(1, SOL_SOCKET, SO_LINGER, text, 4));
        EXPECT_EQ(-1, WS_IoctlSocket(1, static_cast<long>(FIONBIO), &word));
        EXPECT_EQ(-1, WS_CancelAsyncRequest(reinterpret_cast<HANDLE>(1)));
        EXPECT_EQ(-1, WS_AsyncSelect(1, nullptr, NET_MSG_SOCKET, FD_READ));
        EXPECT_EQ(nullptr, WS_AsyncGetHostByName(nullptr, NET_MSG_LOOKUP, "x", text, sizeof text));
    }

    std::string program_, system_, wsock_;
    std::vector<std::string> files_;
};

// Running without a network is a choice and no error, so loading returns 0, nothing is reported,
// and unloading works as well.
TEST_F(BindingTest, NoNetworkWantedBindsNothingAndSaysNothing)
{
    EXPECT_EQ(0, NET_LoadWinsock(0));
    ExpectFailingRoutines();
    WSADATA data;
    // Filled with a pattern first, so the zero version below proves that NET_GetWsaData wrote the
    // structure.
    std::memset(&data, 0x55, sizeof data);
    NET_GetWsaData(&data);
    EXPECT_EQ(0, data.wVersion);
    EXPECT_EQ(0, NET_UnloadWinsock());
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(BindingTest, SystemLibraryIsBoundAndStarted)
{
    ASSERT_EQ(0, NET_LoadWinsock(1));
    EXPECT_EQ(1, NET_IsAvailable());
    WSADATA data;
    NET_GetWsaData(&data);
    EXPECT_EQ(257, data.wVersion);
    EXPECT_NE('\0', data.szDescription[0]);
    // The unbound routine gives 0, so swapped bytes show that a real one is bound.
    EXPECT_EQ(0x3412, WS_Htons(0x1234));
    SOCKET s = WS_Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(INVALID_SOCKET, s);
    EXPECT_EQ(0, WS_CloseSocket(s));
    // Unloading must put the failing routines back, or later calls would jump into a library that
    // is gone.
    EXPECT_EQ(0, NET_UnloadWinsock());
    ExpectFailingRoutines();
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(BindingTest, LibraryComesOnlyFromTheSystemDirectory)
{
    // Missing from the system directory: a copy beside the program is not
    // taken.  (Wine maps its own module for any file of this name, so only
    // whether a load happened can be seen here.)
    Place(program_, "wsock32.dll", wsock_);
    NET_SetSystemDirectory(system_.c_str());
    // A library that is not there gives 0 without a report, just like a run without a network.
    // Only NET_IsAvailable tells the difference from a successful load.
    EXPECT_EQ(0, NET_LoadWinsock(1));
    ExpectFailingRoutines();
    EXPECT_TRUE(g_reports.empty());

    // Present there: bound.
    Place(system_, "wsock32.dll", wsock_);
    EXPECT_EQ(0, NET_LoadWinsock(1));
    EXPECT_EQ(1, NET_IsAvailable());
}

TEST_F(BindingTest, OneMissingEntryPointLeavesTheLibraryUnused)
{
    // Wine answers every load of a "wsock32.dll" with its own module, so the
    // stand-in goes in as the outside library, which is bound the same way.
    prefs_->useTavrin = 1;
    NET_SetSystemDirectory(system_.c_str());
    Place(system_, "tavrin.dll", Unmarked());
    ASSERT_EQ(0, NET_LoadWinsock(1));
    ASSERT_EQ(1, NET_IsAvailable());  // the copy itself is sound
    // Unloaded so that Place can delete the file and put the changed one under the same name.
    NET_UnloadWinsock();

    // The same file with a single export renamed. All routines must then fail, not just the
    // missing one, so a half-bound library is never used.
    std::string path = Place(system_, "tavrin.dll", Unmarked("WSACancelAsyncRequest"));
    EXPECT_EQ(0, NET_LoadWinsock(1));
    ExpectFailingRoutines();
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str()));  // freed again
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(BindingTest, TavrinOnlyFromTheSystemDirectory)
{
    prefs_->useTavrin = 1;
    NET_SetSystemDirectory(system_.c_str());

    // Without tavrin.dll the system's own library is not a fallback, and a
    // copy beside the program is not taken.
    Place(system_, "wsock32.dll", wsock_);
    std::string beside = Place(program_, "tavrin.dll", Unmarked());
    // With useTavrin set and tavrin.dll missing, the load ends with nothing bound, although a
    // wsock32.dll lies in the same directory.
    EXPECT_EQ(0, NET_LoadWinsock(1));
    ExpectFailingRoutines();
    // Asking by full path tells the two copies apart, since they share a file name.
    EXPECT_EQ(nullptr, GetModuleHandleA(beside.c_str()));

    // In the system directory it is bound, still not the copy beside.
    std::string inSystem = Place(system_, "tavrin.dll", wsock_);
    EXPECT_EQ(0, NET_LoadWinsock(1));
    EXPECT_EQ(1, NET_IsAvailable());
    EXPECT_NE(nullptr, GetModuleHandleA(inSystem.c_str()));
    EXPECT_EQ(nullptr, GetModuleHandleA(beside.c_str()));
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(BindingTest, CancelledLookupFreesItsBufferWhenTheCancelTakes)
{
    // The tests' own library stands in for the outside one, so that a cancel
    // that keeps the Windows promise and one that does not (Wine's) are both
    // seen.
    prefs_->useTavrin = 1;
    prefs_->useAsyncDns = 1;
    NET_SetSystemDirectory(system_.c_str());
    std::string library = Place(system_, "tavrin.dll", ReadAll(program_ + "\\sockstandin.dll"));
    ASSERT_EQ(0, NET_LoadWinsock(1));
    ASSERT_EQ(1, NET_IsAvailable());
    HMODULE module = GetModuleHandleA(library.c_str());
    ASSERT_NE(nullptr, module);
    // Gives a neutral function pointer, which each line below casts to the real signature of the
    // export it names.
    auto find = [module](const char *name) {
        return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
    };
    auto honour = reinterpret_cast<void(WINAPI *)(int)>(find("StandIn_SetCancelHonoured"));
    auto answer = reinterpret_cast<int(WINAPI *)()>(find("StandIn_AnswerLookups"));
    auto pending = reinterpret_cast<int(WINAPI *)()>(find("StandIn_PendingLookups"));
    auto lastTask = reinterpret_cast<HANDLE(WINAPI *)()>(find("StandIn_LastTask"));
    // Checked together before the first call, as a missing export would be a null pointer.
    ASSERT_TRUE(honour && answer && pending && lastTask);
    HWND notices = NET_CreateNoticeWindow();
    ASSERT_NE(nullptr, notices);
    NET_InitWaitTable();

    auto startLookup = [](AddressList *list, int *result) {
        auto *a = static_cast<NetLookupArgs *>(MEM_Alloc(sizeof(NetLookupArgs)));
        a->host = "localhost";
        a->addresses = list;
        a->result = result;
        Thread *thread = THR_Create(NET_LookupStep, a, nullptr);
        // A single run is enough to send the lookup off and leaves the thread waiting for its
        // answer. list and result must outlive the thread.
        EXPECT_EQ(1, THR_RunOnce());
        return thread;
    };
    for (int honoured : {1, 0}) {
        SCOPED_TRACE(honoured ? "cancel honoured" : "cancel ignored");
        honour(honoured);
        AddressList list = {};
        int result = 99;
        Thread *thread = startLookup(&list, &result);
        EXPECT_EQ(1, NET_LookupsInFlight());
        // Killing the thread must set the result and free its wait at once, whether or not the
        // library honours the cancel. What differs is the lookup buffer.
        THR_Kill(thread);
        EXPECT_EQ(-1, result);
        EXPECT_EQ(0, NET_WaitCount());
        if (honoured) {
            // No answer follows a cancel that took: the buffer goes at once.
            EXPECT_EQ(0, pending());
            EXPECT_EQ(0, NET_LookupsInFlight());
        } else {
            // The lookup runs on: its buffer stays until the answer, once.
            EXPECT_EQ(1, pending());
            EXPECT_EQ(1, NET_LookupsInFlight());
            EXPECT_EQ(1, answer());
            EXPECT_TRUE(PumpUntil([] { return NET_LookupsInFlight() == 0; }));
        }
        // The answer arrives after its thread was killed and must not be written into that
        // thread's list.
        EXPECT_EQ(0, list.count);
    }

    // An answer that comes after a cancel that took anyway names no lookup:
    // it is ignored, and a lookup running beside it gets its own answer.
    honour(1);
    AddressList dropped = {};
    int droppedResult = 99;
    THR_Kill(startLookup(&dropped, &droppedResult));
    // Read before the next lookup starts, because after that the last task would be the new one.
    HANDLE stale = lastTask();
    AddressList list = {};
    int result = 99;
    Thread *thread = startLookup(&list, &result);
    // A made-up notice for the cancelled task, queued ahead of the real answer. The low word is
    // the buffer length and the high word the error, so it claims success with 64 bytes.
    PostMessageA(notices, NET_MSG_LOOKUP, reinterpret_cast<WPARAM>(stale), MAKELONG(64, 0));
    EXPECT_EQ(1, answer());
    EXPECT_TRUE(PumpUntil([thread] { return !THR_IsAlive(thread); }));
    EXPECT_EQ(0, result);
    ASSERT_EQ(1, list.count);
    EXPECT_EQ(Ip("127.0.0.1"), list.addresses[0]);
    EXPECT_EQ(0, NET_LookupsInFlight());
    EXPECT_TRUE(g_reports.empty());

    // This fixture's TearDown has no notice window to destroy, so the test does it, before the
    // library goes. The module must be released as well, or the planted file could not be deleted.
    NET_InitWaitTable();
    NET_DestroyNoticeWindow();
    NET_UnloadWinsock();
    FreeLibrary(module);  // kept mapped after lookups; nothing of it runs now
}

TEST_F(BindingTest, FailedStartupReportsAndFreesTheLibrary)
{
    // The outside library, so that the module seen is the file's own.
    prefs_->useTavrin = 1;
    std::string path = Place(system_, "tavrin.dll", Unmarked());
    NET_SetSystemDirectory(system_.c_str());
    NET_SetRequestedVersion(0);  // no library supports version 0.0
    // -1 sets a library that was found but would not start apart from one that is missing, which
    // gives 0. This case is reported to the user once, and the module is freed again.
    EXPECT_EQ(-1, NET_LoadWinsock(1));
    ExpectFailingRoutines();
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str()));
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(20060, g_reports[0].id);
}

// ---- Without a network ---------------------------------------------------------------

// The "-local" run: nothing is bound, yet the steps run and fail cleanly.
TEST_F(SocketTest, WithoutNetworkStepsFailAndLookupsAreReported)
{
    // SetUp has already loaded the real library. Loading again with 0 must leave the routines
    // unbound.
    NET_LoadWinsock(0);
    ASSERT_EQ(0, NET_IsAvailable());

    AddressList list = {};
    // Port 80 in network order, written out because WS_Htons gives 0 without a library.
    uint16_t port = 0x5000;
    EXPECT_EQ(-1, Resolve("www.example.com", &list, &port));
    ASSERT_EQ(1, ReportCount(20061));
    EXPECT_EQ("www.example.com", g_reports[0].text1);

    list = AddressList{1, 0, {0x0100007fu}};
    int result = 0;
    EXPECT_EQ(INVALID_SOCKET, Connect(&list, 0x5000, &result));
    EXPECT_EQ(-1, result);
    EXPECT_EQ(-1, NET_IsAlive(5));
}

// ---- Connect, send and receive over loopback -------------------------------------------

TEST_F(SocketTest, ConnectSendAndReceiveThroughTheNotices)
{
    Peer peer;
    ASSERT_TRUE(peer.ok());
    // Written by the peer's thread and compared only after peer.Join() below.
    std::string request;
    peer.Serve([&](SOCKET s) {
        request = peer.Receive(s, EndsHeader);
        peer.Send(s, "HTTP/1.0 200 OK\r\n\r\nhello, world");
    });

    AddressList list = {};
    uint16_t port = 0;
    std::string text = "127.0.0.1:" + std::to_string(WS_Ntohs(peer.port()));
    // Starts with a text of its own, so the comparison below proves that the step filled it in.
    char name[DNS_HOST_SIZE] = "unset";
    ASSERT_EQ(0, Resolve(text.c_str(), &list, &port, name));
    // The port comes back in network order, the same form in which the peer keeps it.
    EXPECT_EQ(peer.port(), port);
    EXPECT_STREQ("127.0.0.1", name);
    ASSERT_EQ(1, list.count);

    int result = 0;
    uint32_t connectedTo = 0;
    SOCKET s = Connect(&list, port, &result, name, &connectedTo);
    ASSERT_EQ(0, result);
    ASSERT_NE(INVALID_SOCKET, s);
    EXPECT_EQ(Ip("127.0.0.1"), connectedTo);

    const std::string get = "GET / HTTP/1.0\r\n\r\n";
    EXPECT_EQ(static_cast<int>(get.size()), Send(s, get));
    int last = 99;
    EXPECT_EQ("HTTP/1.0 200 OK\r\n\r\nhello, world", ReceiveAll(s, &last));
    EXPECT_EQ(0, last);  // the peer's close
    peer.Join();
    EXPECT_EQ(get, request);
    EXPECT_EQ(0, NET_WaitCount());
    NET_Close(s);
}

TEST_F(SocketTest, LargeSendWaitsForRoomAndArrivesWhole)
{
    Peer peer;
    ASSERT_TRUE(peer.ok());
    // Six megabytes are meant to be more than the socket buffers take in one go, so the step has
    // to wait for room and carry on from where it stopped.
    std::string data(6 * 1024 * 1024, '\0');
    // The pattern repeats every 23 bytes. That does not fit block sizes that are powers of two, so
    // a lost or doubled block shifts the text and is noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 23);
    std::string got;
    peer.Serve([&](SOCKET s) {
        got = peer.Receive(s, [&](const std::string &d) { return d.size() >= data.size(); });
    });

    AddressList list = List({"127.0.0.1"});
    int result = 0;
    SOCKET s = Connect(&list, peer.port(), &result);
    ASSERT_EQ(0, result);
    EXPECT_EQ(static_cast<int>(data.size()), Send(s, data));
    peer.Join();
    // Only the size is printed, not megabytes of text.
    EXPECT_TRUE(got == data) << got.size() << " bytes arrived";
    NET_Close(s);
}

TEST_F(SocketTest, RefusedFirstAddressMovesOnAtOnceAndIsRemembered)
{
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.Serve([](SOCKET) {});

    // Nothing listens on 127.0.0.2: refused, long before any time-out.
    AddressList list = List({"127.0.0.2", "127.0.0.1"});
    // Stored beforehand so that the connect has a cache entry to update. The connect gives the
    // name as "TWO.test", which must find the same entry.
    ASSERT_EQ(0, DNS_CacheStore("two.test", &list));
    int result = 0;
    uint32_t connectedTo = 0;
    DWORD start = GetTickCount();
    SOCKET s = Connect(&list, peer.port(), &result, "TWO.test", &connectedTo);
    // With 120 seconds shared by two addresses, waiting out the first would take a minute. Staying
    // under five seconds shows that the refusal itself moved the step on.
    EXPECT_LT(GetTickCount() - start, 5000u);
    ASSERT_EQ(0, result);
    EXPECT_NE(INVALID_SOCKET, s);
    EXPECT_EQ(Ip("127.0.0.1"), connectedTo);
    // The caller's list now points at the second address, index 1, and the cache must say the
    // same.
    EXPECT_EQ(1, list.current);

    // The next load of the host starts with the address that answered.
    AddressList cached = {};
    ASSERT_EQ(0, DNS_CacheFind("two.test", &cached));
    EXPECT_EQ(1, cached.current);
    NET_Close(s);
}

TEST_F(SocketTest, ConnectThatNeverCompletesTimesOut)
{
    // A full accept queue drops further connection requests unanswered.
    Peer peer(0);
    ASSERT_TRUE(peer.ok());
    std::vector<SOCKET> fillers;
    // The results of these connects are ignored. They only have to take up the places in the
    // queue, which the peer never empties because Serve is not called.
    for (int i = 0; i < 4; ++i) {
        SOCKET f = NET_NewSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = peer.port();
        address.sin_addr.s_addr = Ip("127.0.0.1");
        WS_Connect(f, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers.push_back(f);
    }
    // Gives the fillers' handshakes time to settle, so that the queue is full before the real
    // attempt.
    Sleep(200);

    // Together with a preference of 0 this sets the time-out to 400 ms, in place of the usual
    // floor of 15 seconds.
    NET_SetConnectTimeoutMinimum(400);
    prefs_->connectTimeout = 0;
    AddressList list = List({"127.0.0.1"});
    ASSERT_EQ(0, DNS_CacheStore("slow.test", &list));
    int result = 0;
    DWORD start = GetTickCount();
    SOCKET s = Connect(&list, peer.port(), &result, "slow.test", nullptr, 10000);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(-1, result);
    EXPECT_EQ(INVALID_SOCKET, s);
    // A little under 400 ms, because tick counts and timers are coarse and may come out slightly
    // short.
    EXPECT_GE(elapsed, 350u);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_EQ(0, NET_WaitCount());
    // Every address failed: the host is looked up afresh next time.
    EXPECT_EQ(-1, DNS_CacheFind("slow.test", nullptr));
    for (SOCKET f : fillers)
        NET_Close(f);
}

TEST_F(SocketTest, ConnectOneReportsTheConnectEvent)
{
    Peer peer;
    ASSERT_TRUE(peer.ok());
    peer.Serve([](SOCKET) {});
    struct Case {
        const char *address;
        int expected;
    } cases[] = {{"127.0.0.1", 0}, {"127.0.0.2", -1}};
    // One address has a listener and the other refuses. The socket stays the caller's in both
    // cases, so the loop closes it itself.
    for (const Case &c : cases) {
        SOCKET s = NET_NewSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        auto *a = NewArgs<NetConnectOneArgs>();
        int result = 99;
        a->socket = s;
        a->address.sin_family = AF_INET;
        a->address.sin_port = peer.port();
        a->address.sin_addr.s_addr = Ip(c.address);
        a->result = &result;
        EXPECT_TRUE(RunStep(NET_ConnectOneStep, a));
        EXPECT_EQ(c.expected, result) << c.address;
        NET_Close(s);
    }
}

TEST_F(SocketTest, AddressListsWithoutAnAddressFail)
{
    AddressList empty = {};
    AddressList tooMany = List({"127.0.0.1"});
    // The list holds one good address but claims more than the array has room for. The step must
    // refuse the count and not read past the end.
    tooMany.count = NET_MAX_ADDRESSES + 1;
    for (AddressList *list : {&empty, &tooMany}) {
        int result = 0;
        EXPECT_EQ(INVALID_SOCKET, Connect(list, 0x5000, &result));
        EXPECT_EQ(-1, result);
    }
}

// 120 seconds over 3 addresses gives 40 each, while 20 over 3 falls below the floor and becomes
// 15. A count of 0 is treated as 1. INT_MAX seconds would overflow as milliseconds and is held at
// the longest time a Windows timer takes.
TEST_F(SocketTest, TimeOutIsSharedByTheAddressesWithAFloor)
{
    struct Case {
        int seconds;
        int count;
        UINT expected;
    } cases[] = {
        {120, 3, 40000}, {20, 3, 15000}, {120, 1, 120000}, {0, 1, 15000},
        {-5, 2, 15000},  {120, 0, 120000}, {INT_MAX, 1, USER_TIMER_MAXIMUM},
    };
    for (const Case &c : cases) {
        prefs_->connectTimeout = c.seconds;
        EXPECT_EQ(c.expected, NET_ConnectTimeoutFor(c.count)) << c.seconds << "/" << c.count;
    }
}

// More waits than the table's first block holds: every one waits (the
// table grows, no slot moves), and killing them frees every slot.
TEST_F(SocketTest, WaitsBeyondTheFirstBlockAllWait)
{
    constexpr int kWaits = 2 * NET_WAIT_SLOTS + 1;
    // Nobody accepts, so the connections stay in the queue, which must have room for all of them.
    Peer peer(kWaits + 8);
    ASSERT_TRUE(peer.ok());
    std::vector<SOCKET> sockets;
    // Sized once and never grown, because the waiting steps keep pointers to its elements.
    std::vector<int> results(kWaits, 99);
    std::vector<char> buffer(64);
    for (int i = 0; i < kWaits; ++i) {
        AddressList list = List({"127.0.0.1"});
        int result = 0;
        SOCKET s = Connect(&list, peer.port(), &result);
        ASSERT_EQ(0, result);
        sockets.push_back(s);
    }
    for (int i = 0; i < kWaits; ++i) {
        auto *r = NewArgs<NetRecvArgs>();
        r->socket = sockets[i];
        // All receives share one buffer, which is fine as no data ever arrives.
        r->data = buffer.data();
        r->length = static_cast<int>(buffer.size());
        r->result = &results[i];
        ASSERT_NE(nullptr, THR_Create(NET_RecvStep, r, nullptr));
    }
    // Nobody sends: every receive waits, none gives up for want of room.
    PumpUntil([&] { return NET_WaitCount() == kWaits; });
    PumpUntil([] { return false; }, 100);
    for (int r : results)
        EXPECT_EQ(99, r);
    EXPECT_EQ(kWaits, NET_WaitCount());
    // Aborting must write -1 to every result and give back every slot, including those beyond the
    // first block.
    THR_KillOwner(nullptr);
    EXPECT_EQ(0, NET_WaitCount());
    for (int r : results)
        EXPECT_EQ(-1, r);
    for (SOCKET s : sockets)
        NET_Close(s);
}

// ---- Kept connections ----------------------------------------------------------------

TEST_F(SocketTest, KeptConnectionReusedOnlyForTheSamePeerAndWhileAlive)
{
    Peer peer;
    ASSERT_TRUE(peer.ok());
    // Keeps the peer's session open until the test wants the close, for about five seconds at
    // most.
    std::atomic<bool> hangUp{false};
    peer.Serve([&](SOCKET s) {
        peer.Send(s, "left over from the last answer");
        for (int i = 0; i < 1000 && !hangUp; ++i)
            Sleep(5);
    });
    AddressList list = List({"127.0.0.1"});
    int result = 0;
    SOCKET s = Connect(&list, peer.port(), &result);
    ASSERT_EQ(0, result);

    BrowserWindow *window = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_NE(nullptr, window);
    KeptConnection *kept = &window->kept;
    const uint32_t home = Ip("127.0.0.1");
    const int port = peer.port();
    ASSERT_EQ(0, NET_KeepConnection(kept, WIN_KEPT_HTTP, s, home, port, "ann"));
    kept->buffers = NBUF_New(s);
    // Pretends that five bytes are still in the input buffer, besides those waiting in the socket.
    kept->buffers->end = 5;
    Sleep(100);  // let the leftover bytes arrive

    struct Case {
        int kind;
        uint32_t peer;
        int port;
        // Each row differs from the parked connection in a single property: kind, address, port or
        // user, where no user is not the same as "ann".
        const char *user;
    } others[] = {
        {WIN_KEPT_NEWS, home, port, "ann"},
        {WIN_KEPT_HTTP, Ip("127.0.0.2"), port, "ann"},
        {WIN_KEPT_HTTP, home, port + 1, "ann"},
        {WIN_KEPT_HTTP, home, port, "bob"},
        {WIN_KEPT_HTTP, home, port, nullptr},
    };
    for (const Case &c : others)
        EXPECT_EQ(0, NET_KeptConnectionFits(kept, c.kind, c.peer, c.port, c.user)) << c.kind;
    // A fit also clears the connection. Leftovers of the last answer would otherwise be read as
    // the start of the next one.
    EXPECT_EQ(1, NET_KeptConnectionFits(kept, WIN_KEPT_HTTP, home, port, "ann"));
    EXPECT_EQ(0, kept->buffers->end);  // leftovers dropped with the pending bytes
    char byte;
    // -1 with WSAEWOULDBLOCK means the connection is open and has nothing to read. A closed one
    // would give 0.
    EXPECT_EQ(-1, WS_Recv(s, &byte, 1, 0));
    EXPECT_EQ(WSAEWOULDBLOCK, WS_GetLastError());

    hangUp = true;
    peer.Join();
    // The close takes a moment to arrive, so the test pumps until NET_IsAlive no longer gives 0,
    // its value for a live connection.
    EXPECT_TRUE(PumpUntil([&] { return NET_IsAlive(s) != 0; }));
    EXPECT_EQ(0, NET_KeptConnectionFits(kept, WIN_KEPT_HTTP, home, port, "ann"));

    // A user name the record cannot hold is not parked.
    std::string longName(WIN_KEPT_USER_SIZE, 'u');
    // A name of WIN_KEPT_USER_SIZE letters leaves no room for the closing zero. Cutting it short
    // could match another user, so the call fails and the record stays as it was.
    EXPECT_EQ(-1, NET_KeepConnection(kept, WIN_KEPT_HTTP, s, home, port, longName.c_str()));
    EXPECT_EQ(s, kept->socket);

    // Closes the socket, drops the buffers and resets every field, so the record can be used
    // again.
    WIN_CloseKeptConnection(kept);
    EXPECT_EQ(0, kept->kind);
    EXPECT_EQ(INVALID_SOCKET, kept->socket);
    EXPECT_EQ(0u, kept->peerAddress);
    EXPECT_EQ(0, kept->port);
    EXPECT_EQ(nullptr, kept->buffers);
    EXPECT_EQ(-1, WS_CloseSocket(s));  // closed already
    WIN_FreeRecord(window);
}

// ---- Host text, lookup and cache ---------------------------------------------------------

// The last window's close posts the quit and then closes the window's kept
// connection: the quit must still be there for the main loop.
TEST_F(SocketTest, ClosingASocketKeepsAQuitThatWasPosted)
{
    SOCKET s = NET_NewSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(INVALID_SOCKET, s);
    // The exit code 7 is checked below, to show that the quit is the one posted and not a new one.
    PostQuitMessage(7);
    NET_Close(s);
    MSG message;
    // PM_REMOVE also takes the quit out of the queue, so it cannot disturb the message pump of a
    // later test.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), message.message);
    EXPECT_EQ(7u, message.wParam);
}

TEST_F(SocketTest, PortsWrittenInTheHostText)
{
    const uint16_t standard = WS_Htons(80);
    struct Case {
        const char *text;
        int result;
        int port;  // host order; -1 keeps the given one
    } cases[] = {
        {"10.1.2.3:81", 0, 81},   {"10.1.2.3:", 0, -1},     {"10.1.2.3:http", 0, -1},
        {"10.1.2.3:65535", 0, 65535}, {"10.1.2.3:81x", 0, 81}, {"10.1.2.3", 0, -1},
        {"10.1.2.3:0", -1, -1},   {"10.1.2.3:65536", -1, -1},
        {"10.1.2.3:99999999999999999999", -1, -1}, {":80", -1, -1}, {"", -1, -1},
    };
    for (const Case &c : cases) {
        g_reports.clear();
        AddressList list = {};
        uint16_t port = standard;
        EXPECT_EQ(c.result, Resolve(c.text, &list, &port)) << c.text;
        // A refused text must leave the port untouched, just like a text without one.
        EXPECT_EQ(c.port < 0 ? standard : WS_Htons(static_cast<u_short>(c.port)), port) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(1, list.count);
            EXPECT_EQ(Ip("10.1.2.3"), list.addresses[0]);
        } else if (c.text[0]) {
            EXPECT_EQ(1, ReportCount(20061)) << c.text;
        }
    }
}

TEST_F(SocketTest, LookupOfANameIsCachedByName)
{
    // Runs once with the lookup that waits for a notice and once without it. The cache is cleared
    // in between, so the second round cannot live off the first.
    for (int async : {1, 0}) {
        DNS_ClearCache();
        prefs_->useAsyncDns = async;
        AddressList list = {};
        uint16_t port = 0;
        ASSERT_EQ(0, Resolve("localhost", &list, &port)) << async;
        EXPECT_EQ(1, DNS_ListHas(Ip("127.0.0.1"), &list));
        EXPECT_EQ(0, list.current);

        // Found in the cache at once, case ignored: one step, no waiting.
        auto *a = NewArgs<DnsResolveArgs>();
        AddressList again = {};
        int result = 99;
        a->addresses = &again;
        a->port = &port;
        a->hostText = "LocalHost";
        a->result = &result;
        ASSERT_NE(nullptr, THR_Create(DNS_ResolveStep, a, nullptr));
        // A single run has to bring the result, which is possible only if the step did not wait.
        EXPECT_EQ(1, THR_RunOnce());
        EXPECT_EQ(0, result);
        EXPECT_EQ(1, DNS_ListHas(Ip("127.0.0.1"), &again));
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(SocketTest, FailedLookupIsReportedAndNotCached)
{
    AddressList list = {};
    uint16_t port = 0;
    // The ending .invalid is reserved and never resolves. The long limit is for name servers that
    // are slow to say no.
    EXPECT_EQ(-1, Resolve("no-such-host.invalid", &list, &port, nullptr, 20000));
    ASSERT_EQ(1, ReportCount(20061));
    EXPECT_EQ("no-such-host.invalid", g_reports[0].text1);
    // A failure that stayed in the cache would keep the name from being tried again.
    EXPECT_EQ(-1, DNS_CacheFind("no-such-host.invalid", nullptr));
    EXPECT_EQ(0, NET_WaitCount());
}

TEST_F(SocketTest, AbortedLookupLeavesNoWaitAndItsLateAnswerIsHarmless)
{
    AddressList list = {};
    int result = 99;
    auto *a = NewArgs<NetLookupArgs>();
    a->host = "localhost";
    a->addresses = &list;
    a->result = &result;
    Thread *thread = THR_Create(NET_LookupStep, a, nullptr);
    ASSERT_NE(nullptr, thread);
    // One step sends the lookup off and registers its wait, so the kill below hits it in flight.
    ASSERT_EQ(1, THR_RunOnce());
    EXPECT_EQ(1, NET_WaitCount());
    THR_Kill(thread);
    EXPECT_EQ(-1, result);
    EXPECT_EQ(0, NET_WaitCount());
    // Its buffer is held until the library is done with it...
    EXPECT_EQ(1, NET_LookupsInFlight());

    // ...which its late answer tells; a new lookup works beside it.
    AddressList other = {};
    uint16_t port = 0;
    EXPECT_EQ(0, Resolve("localhost", &other, &port));
    EXPECT_TRUE(PumpUntil([] { return NET_LookupsInFlight() == 0; }));
    // The late answer must not reach the list of the aborted step, which would be long gone in
    // real use.
    EXPECT_EQ(0, list.count);
}

TEST_F(SocketTest, HostCacheEvictsTheHostUsedLongestAgo)
{
    auto hostName = [](int i) { return "host" + std::to_string(i) + ".test"; };
    for (int i = 0; i < DNS_CACHE_ENTRIES; ++i) {
        AddressList list = List({"10.0.0.1"});
        list.addresses[0] += static_cast<uint32_t>(i) << 24;
        ASSERT_EQ(0, DNS_CacheStore(hostName(i).c_str(), &list));
    }
    // Finding a host counts as using it. That makes host1 the oldest entry, the one the next new
    // name pushes out.
    ASSERT_EQ(0, DNS_CacheFind("HOST0.test", nullptr));  // now the freshest
    AddressList eleventh = List({"10.0.0.99"});
    ASSERT_EQ(0, DNS_CacheStore("host10.test", &eleventh));

    EXPECT_EQ(-1, DNS_CacheFind("host1.test", nullptr));
    for (int i : {0, 2, 9, 10})
        EXPECT_EQ(0, DNS_CacheFind(hostName(i).c_str(), nullptr)) << i;

    // Storing a name already there replaces that entry only.
    ASSERT_EQ(0, DNS_CacheStore("host2.test", &eleventh));
    // The finds above left host3 as the oldest. It is in this list because a store that wrongly
    // took a new entry for host2 would have evicted it.
    for (int i : {0, 2, 3, 9, 10})
        EXPECT_EQ(0, DNS_CacheFind(hostName(i).c_str(), nullptr)) << i;
}

TEST_F(SocketTest, HostCacheMatchesByNameNotByAddress)
{
    // Two names for one server share a first address.
    AddressList a = List({"10.0.0.1", "10.0.0.2"});
    AddressList b = List({"10.0.0.1", "10.0.0.3"});
    ASSERT_EQ(0, DNS_CacheStore("a.test", &a));
    ASSERT_EQ(0, DNS_CacheStore("b.test", &b));
    // Only b.test connected to its second address. If the entry were found by the shared first
    // address, a.test could be changed in its place.
    b.current = 1;
    DNS_NoteConnected("b.test", &b);

    AddressList got = {};
    ASSERT_EQ(0, DNS_CacheFind("a.test", &got));
    EXPECT_EQ(0, got.current);
    EXPECT_EQ(Ip("10.0.0.2"), got.addresses[1]);
    ASSERT_EQ(0, DNS_CacheFind("b.test", &got));
    EXPECT_EQ(1, got.current);
    EXPECT_EQ(Ip("10.0.0.3"), got.addresses[1]);

    // What cannot be kept is not cached.
    std::string longest(DNS_CACHE_NAME_SIZE - 1, 'n');
    std::string tooLong(DNS_CACHE_NAME_SIZE, 'n');
    AddressList empty = {};
    EXPECT_EQ(0, DNS_CacheStore(longest.c_str(), &a));
    EXPECT_EQ(-1, DNS_CacheStore(tooLong.c_str(), &a));
    EXPECT_EQ(-1, DNS_CacheStore("empty.test", &empty));
    // A name that is too long must not be found under a shortened form either.
    EXPECT_EQ(-1, DNS_CacheFind(tooLong.c_str(), nullptr));
    EXPECT_EQ(0, DNS_ListHas(Ip("10.0.0.3"), &a));
    EXPECT_EQ(1, DNS_ListHas(Ip("10.0.0.2"), &a));
}

}  // namespace
