// Discovery, device-change handling and the feature-report channel, on a scripted backend
// and on the virtual mouse with real threads.
#include "device/protocol/feature_channel.h"
#include "device/transport/device_link.h"
#include "device/transport/link_diagnosis.h"
#include "sim/virtual_mouse.h"

#include <atomic>
#include <cerrno>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>

namespace torvex::device {
namespace {

using Bytes = std::vector<uint8_t>;

// A backend whose interface list and open failures are set by the test.
class ScriptedBackend final : public HidBackend {
public:
    // Each handle the scripted backend opens. Every feature report it gets is copied into its
    // owner's `sent` list and always reported as taken; every read only bumps `reads` and returns
    // a default ReadResult, which the read tests expect the link to turn into a failed read.
    struct Device final : HidDevice {
        // Set by open; the handle writes into this backend, so it must not outlive it.
        ScriptedBackend* owner;
        std::string path;
        SendResult sendFeatureReport(std::span<const uint8_t> r) override {
            owner->sent.emplace_back(r.begin(), r.end());
            return {true, 0};
        }
        ReadResult readInputReport(std::span<uint8_t>) override {
            ++owner->reads;
            return {};
        }
        void wake() override {}
    };

    std::vector<HidInterfaceInfo> interfaces;
    std::vector<std::string> failingPaths;
    int failError = EACCES; // what an open of a failing path reports
    // Every open attempt, whether it failed or not, with the access it asked for. The tables count
    // these to see how far discovery walked and what it opened.
    std::vector<std::pair<std::string, Access>> opened;
    std::vector<Bytes> sent;
    // Atomic because readInputReport runs on std::async threads in the read tests while the main
    // thread loads the count.
    std::atomic<int> reads{0};
    // Lets the device-change test tell whether an arrival ran discovery again, since each
    // findDevice enumerates once.
    int enumerations = 0;

    std::vector<HidInterfaceInfo> enumerate() override {
        ++enumerations;
        return interfaces;
    }
    // The attempt is recorded before the failure check, so a failed open still shows in `opened`.
    // Paths in failingPaths get a null device and failError; any other path gets a fresh Device
    // bound to this backend.
    OpenResult open(const HidInterfaceInfo& i, Access a) override {
        opened.emplace_back(i.path, a);
        if (std::find(failingPaths.begin(), failingPaths.end(), i.path) != failingPaths.end()) {
            return {nullptr, failError};
        }
        auto d = std::make_unique<Device>();
        d->owner = this;
        d->path = i.path;
        return {std::move(d), 0};
    }
    // No monitor: the scripted tests hand changes straight to onDeviceChange instead of pumping
    // hotplug events.
    std::unique_ptr<HotplugMonitor> createMonitor() override { return nullptr; }
};

// An interface with other ids and a path made distinct by n, so a list can hold a hundred of them;
// discovery never opens one.
HidInterfaceInfo other(int n) {
    return {"/dev/other" + std::to_string(n), 0x046D, 0xC077, {0x0001, 0x0002, 5, 0, 0}};
}
// The mouse's pointer collection: discovery looks at it but opens nothing for it, as the table's
// opens counts show.
HidInterfaceInfo pointer() {
    return {"/dev/mouse-pointer", kMouseVendorId, kMouseProductId, {0x0001, 0x0002, 5, 0, 0}};
}
// The mouse's collection with an input length of 9, which discovery opens for reading.
HidInterfaceInfo readCollection() {
    return {"/dev/mouse-in", kMouseVendorId, kMouseProductId, {0xFF00, 0x0001, 9, 0, 0}};
}
// The feature collection, opened for writing; featureLength lets the channel tests declare other
// lengths.
HidInterfaceInfo writeCollection(uint16_t featureLength = 9) {
    return {
        "/dev/mouse-feat", kMouseVendorId, kMouseProductId, {0xFF01, 0x0001, 0, 0, featureLength}};
}

TEST(FindDevice, WalksAtMostOneHundredIndexesAndStopsWhenBothHandlesAreOpen) {
    struct Case {
        const char* name;
        std::vector<HidInterfaceInfo> list;
        bool found;
        HandleState read, write;
        std::string path;
        std::size_t opens;
    };
    // A hundred other interfaces push the mouse's two collections to indexes 100 and 101, past the
    // end of the walk.
    std::vector<HidInterfaceInfo> crowded;
    for (int i = 0; i < 100; ++i) {
        crowded.push_back(other(i));
    }
    crowded.push_back(readCollection());
    crowded.push_back(writeCollection());
    // Dropping the first two entries moves the mouse to indexes 98 and 99, the last ones the walk
    // still reaches.
    std::vector<HidInterfaceInfo> almostCrowded(crowded.begin() + 2, crowded.end());

    // In each case `opens` is the number of open calls. `found` follows the last interface
    // examined: a read collection followed by another device gives false even though the read
    // handle is open.
    const std::vector<Case> cases = {
        {"no interfaces", {}, false, HandleState::Null, HandleState::Null, "", 0},
        {"mouse after index 99 is not found", crowded, false, HandleState::Null, HandleState::Null,
         "", 0},
        {"mouse at indexes 98 and 99 is found", almostCrowded, true, HandleState::Open,
         HandleState::Open, "/dev/mouse-feat", 2},
        {"the pointer collection opens nothing; the walk stops at the second vendor one",
         {pointer(), writeCollection(), other(1), readCollection(), other(2)},
         true,
         HandleState::Open,
         HandleState::Open,
         "/dev/mouse-in",
         2},
        {"only the read collection, then another device: the flag of the last one wins",
         {readCollection(), other(1)},
         false,
         HandleState::Open,
         HandleState::Null,
         "/dev/mouse-in",
         1},
        {"only the pointer collection, examined last",
         {other(1), pointer()},
         true,
         HandleState::Null,
         HandleState::Null,
         "/dev/mouse-pointer",
         0},
    };
    // A fresh backend and link per case, so neither handles nor recorded opens carry over from one
    // case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend;
        backend.interfaces = c.list;
        DeviceLink link(backend);
        EXPECT_EQ(link.findDevice(), c.found);
        EXPECT_EQ(link.deviceFound(), c.found);
        EXPECT_EQ(link.readHandle().state, c.read);
        EXPECT_EQ(link.writeHandle().state, c.write);
        EXPECT_EQ(link.devicePath(), c.path);
        EXPECT_EQ(backend.opened.size(), c.opens);
    }
}

TEST(FindDevice, AFailedOpenCountsAsOpenedAndLeavesTheInvalidState) {
    ScriptedBackend backend;
    backend.interfaces = {readCollection(), writeCollection(), other(1)};
    backend.failingPaths = {"/dev/mouse-in"};
    DeviceLink link(backend);
    EXPECT_TRUE(link.findDevice());
    EXPECT_TRUE(link.readHandle().isInvalid());
    EXPECT_EQ(link.readHandle().device, nullptr);
    // The reason and the node stay with the handle, for messages and logs.
    EXPECT_EQ(link.readHandle().error, EACCES);
    EXPECT_EQ(link.readHandle().path, "/dev/mouse-in");
    EXPECT_TRUE(link.writeHandle().isOpen());
    EXPECT_EQ(link.writeHandle().error, 0);
    // The caps come from the interface list, so the read collection's declared length is kept even
    // though its open failed.
    EXPECT_EQ(link.readCaps().inputReportByteLength, 9);

    // Senders fail quietly on an invalid handle; this one is open and goes through.
    FeatureChannel channel(link);
    // The write handle opened, so the send goes through and exactly one report lands in the
    // backend.
    EXPECT_TRUE(channel.send([](FeatureChannel::Buffer b) { b[0] = 0x07; }));
    EXPECT_EQ(backend.sent.size(), 1u);
}

// What torvexctl says (and with which problem) after a discovery.
TEST(DiagnoseMouse, NamesTheProblemTheNodeAndTheReason) {
    struct Case {
        const char* name;
        std::vector<HidInterfaceInfo> list;
        std::vector<std::string> failing;
        int error;
        MouseProblem problem;
        const char* node;
        std::vector<std::string> saying; // pieces of the message, in order
    };
    // Only the feature node decides usability: a denied input node alone is still None. When both
    // opens fail, the feature node is the one named. EACCES and EPERM give NoAccess, while EBUSY
    // gives OpenFailed.
    const std::vector<Case> cases = {
        {"usable", {readCollection(), writeCollection()}, {}, 0, MouseProblem::None, "", {}},
        {"input denied only: still usable",
         {readCollection(), writeCollection()},
         {"/dev/mouse-in"},
         EACCES,
         MouseProblem::None,
         "",
         {}},
        {"absent",
         {other(1)},
         {},
         0,
         MouseProblem::NotFound,
         "",
         {"no TORVEX V3 mouse found. Is it plugged in, and may this user open its /dev/hidraw "
          "nodes (see the udev rule 70-torvex.rules)? Use --virtual-mouse to try torvex "
          "without it."}},
        {"no feature collection", {readCollection()}, {}, 0, MouseProblem::NotFound, "", {}},
        {"feature denied",
         {readCollection(), writeCollection()},
         {"/dev/mouse-feat"},
         EACCES,
         MouseProblem::NoAccess,
         "/dev/mouse-feat",
         {"may not open /dev/mouse-feat (Permission denied)", "70-torvex.rules",
          "udevadm control --reload", "udevadm trigger", "plug the mouse in again"}},
        {"both denied (EPERM): the feature node is named",
         {readCollection(), writeCollection()},
         {"/dev/mouse-in", "/dev/mouse-feat"},
         EPERM,
         MouseProblem::NoAccess,
         "/dev/mouse-feat",
         {"/dev/mouse-feat (Operation not permitted)"}},
        {"feature busy",
         {readCollection(), writeCollection()},
         {"/dev/mouse-feat"},
         EBUSY,
         MouseProblem::OpenFailed,
         "/dev/mouse-feat",
         {"/dev/mouse-feat cannot be opened: Device or resource busy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend;
        backend.interfaces = c.list;
        backend.failingPaths = c.failing;
        backend.failError = c.error;
        DeviceLink link(backend);
        link.findDevice();
        const MouseDiagnosis d = diagnoseMouse(link);
        EXPECT_EQ(d.problem, c.problem);
        EXPECT_EQ(d.node, c.node);
        const std::string message = mouseProblemMessage(d);
        EXPECT_EQ(message.empty(), c.problem == MouseProblem::None);
        // Each search starts where the previous piece was found, so the pieces must appear in the
        // listed order.
        std::size_t at = 0;
        for (const std::string& piece : c.saying) {
            at = message.find(piece, at);
            EXPECT_NE(at, std::string::npos) << piece << " in: " << message;
        }
    }
}

TEST(DiagnoseMouse, HandleStatesInWords) {
    // A default handle reads as "not found"; an invalid one reads as "failed to open:" followed by
    // the text of its errno.
    EXPECT_EQ(handleStateText({}), "not found");
    EXPECT_EQ(handleStateText({HandleState::Invalid, nullptr, "/dev/hidraw3", EACCES}),
              "failed to open: Permission denied");
    ScriptedBackend backend;
    backend.interfaces = {readCollection(), writeCollection()};
    DeviceLink link(backend);
    ASSERT_TRUE(link.findDevice());
    EXPECT_EQ(handleStateText(link.writeHandle()), "open");
}

TEST(FindDevice, HandlesFromAnEarlierDiscoveryCountAsOpen) {
    ScriptedBackend backend;
    backend.interfaces = {readCollection(), writeCollection()};
    DeviceLink link(backend);
    ASSERT_TRUE(link.findDevice());
    // Discovery opened exactly two handles: input for reading, feature for writing.
    ASSERT_EQ(backend.opened.size(), 2u);
    // Again: both handles are already non-null, so the walk ends at the first interface of the
    // mouse, replacing only the read handle.
    EXPECT_TRUE(link.findDevice());
    // The second discovery makes only one more open, a read of the input node, and devicePath
    // moves to that node.
    ASSERT_EQ(backend.opened.size(), 3u);
    EXPECT_EQ(backend.opened[2].first, "/dev/mouse-in");
    EXPECT_EQ(backend.opened[2].second, Access::Read);
    EXPECT_EQ(link.devicePath(), "/dev/mouse-in");
}

TEST(DeviceChange, ArrivalOnlyWhenNotFoundRemovalRunsTheExitPath) {
    ScriptedBackend backend;
    backend.interfaces = {readCollection(), writeCollection()};
    DeviceLink link(backend);
    int exits = 0;
    link.setRemovalHandler([&] { ++exits; });
    ASSERT_TRUE(link.findDevice());
    ASSERT_EQ(backend.enumerations, 1);

    // A removal with this path counts as ours, so the match ignores letter case.
    const std::string path = "/DEV/Mouse-FEAT"; // other letter case, same interface
    // The final flag is false, so even the exact device path is not ours.
    const DeviceChange notInterface{DeviceChangeKind::Removal, "/dev/mouse-feat", false};
    EXPECT_TRUE(link.isOurDevice({DeviceChangeKind::Removal, path, true}));
    EXPECT_FALSE(link.isOurDevice(notInterface));
    // The input node is not devicePath, so its removal is not ours either.
    EXPECT_FALSE(link.isOurDevice({DeviceChangeKind::Removal, "/dev/mouse-in", true}));

    // Arrival while the device is found does not enumerate again. Neither do the non-matching
    // changes that follow; none of them runs the removal handler.
    EXPECT_TRUE(link.onDeviceChange({DeviceChangeKind::Arrival, path, true}));
    EXPECT_EQ(backend.enumerations, 1) << "arrival while found does nothing";
    EXPECT_TRUE(link.onDeviceChange(notInterface));
    EXPECT_TRUE(link.onDeviceChange({DeviceChangeKind::Other, path, true}));
    EXPECT_TRUE(link.onDeviceChange({DeviceChangeKind::Removal, "/dev/other1", true}));
    EXPECT_EQ(exits, 0);

    // Only the removal of devicePath runs the exit path, exactly once, and clears deviceFound.
    EXPECT_TRUE(link.onDeviceChange({DeviceChangeKind::Removal, path, true}));
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(link.deviceFound());

    EXPECT_TRUE(link.onDeviceChange({DeviceChangeKind::Arrival, path, true}));
    EXPECT_EQ(backend.enumerations, 2) << "arrival while not found runs discovery";
    EXPECT_TRUE(link.deviceFound());
}

TEST(FeatureChannel, UnwrittenBytesKeepTheirValuesAndTheDeclaredLengthIsSent) {
    struct Case {
        uint16_t declared;
        std::size_t sentLength;
    };
    // The declared feature length is what gets sent, capped at 256 bytes: a declared 300 sends
    // 256.
    for (const Case c : {Case{9, 9}, Case{64, 64}, Case{256, 256}, Case{300, 256}}) {
        SCOPED_TRACE(c.declared);
        ScriptedBackend backend;
        backend.interfaces = {readCollection(), writeCollection(c.declared)};
        DeviceLink link(backend);
        ASSERT_TRUE(link.findDevice());
        FeatureChannel channel(link);
        channel.send([](FeatureChannel::Buffer b) {
            b[0] = 0x07;
            b[1] = 0x15;
            b[2] = 0x04;
            b[3] = 0x05;
            b[4] = b[5] = b[6] = b[7] = 0;
        });
        // This fill writes only bytes 1 and 3, so bytes 0 and 2 still hold 0x07 and 0x04 from the
        // first report.
        channel.send([](FeatureChannel::Buffer b) {
            b[1] = 0x16;
            b[3] = 0xFE;
        });
        ASSERT_EQ(backend.sent.size(), 2u);
        EXPECT_EQ(backend.sent[1].size(), c.sentLength);
        // Byte 2 still holds the key of the report before.
        const Bytes head(backend.sent[1].begin(), backend.sent[1].begin() + 9);
        EXPECT_EQ(head, (Bytes{0x07, 0x16, 0x04, 0xFE, 0, 0, 0, 0, 0}));
    }
}

TEST(FeatureChannel, WithoutAWriteHandleNothingIsSentOrTraced) {
    ScriptedBackend backend;
    // findDevice never ran, so the link has no write handle at all.
    DeviceLink link(backend);
    FeatureChannel channel(link);
    int traced = 0;
    channel.setTraceHook([&](const FeatureTrace&) { ++traced; });
    const SendResult none = channel.send([](FeatureChannel::Buffer b) { b[1] = 0x20; });
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error, ENODEV);
    EXPECT_EQ(traced, 0);
    // The fill runs before the missing handle is noticed, so the shared buffer still changes.
    EXPECT_EQ(channel.contents()[1], 0x20) << "the buffer is still written";

    // A write handle that failed to open: the send carries the open's reason.
    backend.interfaces = {readCollection(), writeCollection()};
    backend.failingPaths = {writeCollection().path};
    ASSERT_TRUE(link.findDevice());
    const SendResult denied = channel.send([](FeatureChannel::Buffer b) { b[1] = 0x20; });
    EXPECT_FALSE(denied);
    EXPECT_EQ(denied.error, EACCES);
    EXPECT_EQ(traced, 0);
}

TEST(ReadInputReport, AReadHandleDeclaringNoInputLengthIsNeverSpunOn) {
    ScriptedBackend backend;
    HidInterfaceInfo in = readCollection();
    // An input length of 0 declared by the read collection.
    in.caps.inputReportByteLength = 0;
    backend.interfaces = {in, writeCollection()};
    DeviceLink link(backend);
    ASSERT_TRUE(link.findDevice());
    ASSERT_TRUE(link.readHandle().isOpen());
    auto result = std::async(std::launch::async, [&] {
        std::array<uint8_t, kReportBufferSize> buf{};
        return link.readInputReport(buf).status;
    });
    // Still blocked after 50 ms: the link waits instead of calling the device's read in a loop.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    link.wakeReader();
    EXPECT_EQ(result.get(), ReadStatus::Woken);
    // The device's read was never called; only wakeReader ended the wait.
    EXPECT_EQ(backend.reads.load(), 0);
}

TEST(ReadInputReport, AFailedHandleIsReportedOnceThenWaitedOnNotRetried) {
    ScriptedBackend backend; // its handles fail every read
    backend.interfaces = {readCollection(), writeCollection()};
    DeviceLink link(backend);
    ASSERT_TRUE(link.findDevice());
    std::array<uint8_t, kReportBufferSize> buf{};
    // The first read reaches the device and fails.
    EXPECT_EQ(link.readInputReport(buf).status, ReadStatus::Failed);
    // The next read does not retry the failed handle; it blocks until woken.
    auto second = std::async(std::launch::async, [&] { return link.readInputReport(buf).status; });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    link.wakeReader();
    EXPECT_EQ(second.get(), ReadStatus::Woken);
    // Exactly one device read across both calls.
    EXPECT_EQ(backend.reads.load(), 1);
}

// From here on: the virtual mouse, with real threads.

class WithVirtualMouse : public ::testing::Test {
protected:
    // Declaration order matters: the link refers to the mouse and the channel to the link, so they
    // are built in this order and destroyed in reverse.
    sim::VirtualMouse mouse;
    DeviceLink link{mouse};
    FeatureChannel channel{link};
};

TEST_F(WithVirtualMouse, DiscoveryOpensTheTwoVendorCollections) {
    ASSERT_TRUE(link.findDevice());
    EXPECT_TRUE(link.readHandle().isOpen());
    EXPECT_TRUE(link.writeHandle().isOpen());
    // devicePath is the feature node, the virtual mouse's third interface; both declared lengths
    // are 9.
    EXPECT_EQ(link.devicePath(), sim::kInterfacePaths[2]);
    EXPECT_EQ(link.readCaps().inputReportByteLength, 9);
    EXPECT_EQ(link.writeCaps().featureReportByteLength, 9);
}

TEST_F(WithVirtualMouse, TraceSeesEveryReportInOrderWithMonotonicTimes) {
    ASSERT_TRUE(link.findDevice());
    std::vector<std::pair<std::chrono::steady_clock::time_point, Bytes>> trace;
    channel.setTraceHook([&](const FeatureTrace& t) {
        EXPECT_TRUE(t.accepted);
        trace.emplace_back(t.time, Bytes(t.bytes.begin(), t.bytes.end()));
    });
    // Three commands sent in a known order, so the trace and the mouse's log can be compared index
    // by index.
    for (uint8_t cmd : {0x11, 0x13, 0x12}) {
        channel.send([cmd](FeatureChannel::Buffer b) {
            b[0] = 0x07;
            b[1] = cmd;
        });
    }
    const auto received = mouse.reports();
    ASSERT_EQ(trace.size(), 3u);
    ASSERT_EQ(received.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Each traced report matches what the mouse received at the same index, and each is the
        // declared 9 bytes long.
        EXPECT_EQ(trace[i].second, received[i].bytes);
        EXPECT_EQ(trace[i].second.size(), 9u);
        if (i > 0) {
            // EXPECT_LE allows two reports to share a timestamp.
            EXPECT_LE(trace[i - 1].first, trace[i].first);
        }
    }
}

// A report the mouse did not take is traced as refused and counted, so that a command can
// tell a delivery from a loss; a send without any write handle is counted too.
TEST_F(WithVirtualMouse, RefusedReportsAreTracedAndCounted) {
    ASSERT_TRUE(link.findDevice());
    std::vector<std::pair<bool, int>> trace;
    channel.setTraceHook([&](const FeatureTrace& t) { trace.emplace_back(t.accepted, t.error); });
    const auto sendOne = [&] {
        return channel.send([](FeatureChannel::Buffer b) { b[1] = 0x11; });
    };
    EXPECT_TRUE(sendOne());
    // The write handle is still open, but the unplugged mouse refuses the send with ENODEV. The
    // refused report is traced as not accepted and counted in both sent and refused.
    mouse.unplug();
    EXPECT_FALSE(sendOne());
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_TRUE(trace[0].first);
    EXPECT_FALSE(trace[1].first);
    EXPECT_EQ(trace[1].second, ENODEV);
    EXPECT_EQ(channel.counts().sent, 2u);
    EXPECT_EQ(channel.counts().refused, 1u);

    // This link never ran discovery. Its send fails without a trace, yet still counts as refused.
    DeviceLink unopened(mouse);
    FeatureChannel without(unopened);
    EXPECT_FALSE(without.send([](FeatureChannel::Buffer b) { b[1] = 0x11; }));
    EXPECT_EQ(without.counts().refused, 1u);
}

TEST_F(WithVirtualMouse, ConcurrentSendersNeverInterleave) {
    ASSERT_TRUE(link.findDevice());
    constexpr int kPerThread = 1500;
    // Each report is built byte by byte with yields in between; any interleaving shows as a
    // report whose bytes come from two senders.
    auto sender = [&](uint8_t tag, bool useSession) {
        for (int i = 0; i < kPerThread; ++i) {
            auto fill = [tag](FeatureChannel::Buffer b) {
                b[0] = 0x07;
                for (std::size_t k = 1; k < 9; ++k) {
                    b[k] = tag;
                    std::this_thread::yield();
                }
            };
            if (useSession) {
                // The session keeps the channel locked until it is destroyed, after its send.
                auto session = channel.lock();
                fill(session.buffer());
                session.send();
            } else {
                channel.send(fill);
            }
        }
    };
    std::thread a(sender, uint8_t{0x15}, false);
    std::thread b(sender, uint8_t{0x16}, true);
    a.join();
    b.join();
    const auto reports = mouse.reports();
    // No report was lost: 2 × 1500 = 3000 reached the mouse.
    ASSERT_EQ(reports.size(), 2u * kPerThread);
    for (const auto& r : reports) {
        ASSERT_EQ(r.bytes.size(), 9u);
        // Bytes 2 to 8 must equal byte 1, meaning all of them came from a single sender's tag.
        for (std::size_t k = 2; k < 9; ++k) {
            ASSERT_EQ(r.bytes[k], r.bytes[1]) << "mixed report";
        }
    }
}

TEST_F(WithVirtualMouse, ReaderWaitsForAHandleThenReadsPressesAndIsWoken) {
    std::promise<void> started;
    std::vector<Bytes> got;
    std::atomic<int> count{0};
    // Written only by the reader and read after join, which orders the access.
    ReadStatus last = ReadStatus::Report;
    std::thread reader([&] {
        std::array<uint8_t, kReportBufferSize> buf{};
        // Signalled just before the first read, while the link has no handle yet.
        started.set_value();
        for (;;) {
            const ReadResult r = link.readInputReport(buf);
            if (r.status != ReadStatus::Report) {
                last = r.status;
                return;
            }
            got.emplace_back(buf.begin(), buf.begin() + static_cast<long>(r.size));
            count.fetch_add(1);
            // Wakes the main thread's count.wait so it can recheck the total.
            count.notify_all();
        }
    });
    started.get_future().wait();
    // The reader is waiting with no handle; discovery hands it one.
    ASSERT_TRUE(link.findDevice());
    // Gives the blocked reader time to move onto the new handle before the press produces input.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it reach the new handle
    ASSERT_TRUE(mouse.press(8));                                // device code 11: one level up
    ASSERT_TRUE(mouse.release(8));
    // atomic wait returns once the value differs from `seen`; the loop ends when both the press
    // and the release have been read.
    for (int seen = count.load(); seen < 2; seen = count.load()) {
        count.wait(seen);
    }
    link.wakeReader();
    reader.join();
    EXPECT_EQ(last, ReadStatus::Woken);
    ASSERT_EQ(got.size(), 2u);
    // Press and release share byte 1 and differ in byte 2.
    EXPECT_EQ(got[0][1], 0xF8);
    EXPECT_EQ(got[0][2], 1);
    EXPECT_EQ(got[1][1], 0xF8);
    EXPECT_EQ(got[1][2], 0x80);
}

TEST_F(WithVirtualMouse, UnplugFailsTheHandlesRunsTheExitPathAndPlugFindsItAgain) {
    // Created before the unplug, so its fd sees the removal events.
    auto monitor = mouse.createMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(link.findDevice());
    int exits = 0;
    link.setRemovalHandler([&] { ++exits; });

    std::promise<ReadStatus> firstEnd;
    std::thread reader([&] {
        std::array<uint8_t, kReportBufferSize> buf{};
        firstEnd.set_value(link.readInputReport(buf).status);
    });
    mouse.unplug();
    // Unplugging ends the blocked read with Failed, not Woken.
    EXPECT_EQ(firstEnd.get_future().get(), ReadStatus::Failed);
    reader.join();
    const SendResult gone = channel.send([](FeatureChannel::Buffer b) { b[1] = 0x11; });
    EXPECT_FALSE(gone);
    EXPECT_EQ(gone.error, ENODEV);

    pollfd p{monitor->fd(), POLLIN, 0};
    // Up to one second for the monitor's fd to become readable.
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    // The mouse's three interfaces each send a removal, but only the one matching devicePath runs
    // the exit path.
    EXPECT_EQ(link.pumpHotplug(*monitor), 3u); // one removal per interface
    EXPECT_EQ(exits, 1);                       // only devicePath's counts
    EXPECT_FALSE(link.deviceFound());
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the monitor's fd is quiet once drained";

    // The arrival runs discovery again, but the old handles are not reset by it: they count as
    // open, so the walk ends at the mouse's first interface and reports still go nowhere.
    mouse.plug();
    EXPECT_EQ(link.pumpHotplug(*monitor), 3u);
    EXPECT_TRUE(link.deviceFound());
    // The walk stopped at the first interface, so devicePath now names it and the write handle is
    // the stale one from before the unplug.
    EXPECT_EQ(link.devicePath(), sim::kInterfacePaths[0]);
    EXPECT_FALSE(channel.send([](FeatureChannel::Buffer b) { b[1] = 0x11; }));
}

} // namespace
} // namespace torvex::device
