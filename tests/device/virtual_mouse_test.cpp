// The virtual mouse as a device model: decoding of what it is told, the input reports it
// produces, and its control socket and report log.
#include "sim/virtual_mouse.h"
#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace torvex::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Opens the feature and input interfaces the way discovery would.
struct Handles {
    std::unique_ptr<device::HidDevice> feature;
    std::unique_ptr<device::HidDevice> input;

    // The constructor expects three interfaces. It opens index 1 for reading input reports and
    // index 2 for sending feature reports, and leaves index 0 unopened. Because list.at throws
    // when fewer interfaces come back, a short list fails the test instead of reading past the
    // end.
    explicit Handles(VirtualMouse& m) {
        const auto list = m.enumerate();
        EXPECT_EQ(list.size(), 3u);
        input = m.open(list.at(1), device::Access::Read).device;
        feature = m.open(list.at(2), device::Access::Write).device;
    }
    void send(const Bytes& b) { EXPECT_TRUE(feature->sendFeatureReport(b)); }
    // The buffer holds nine bytes, the size of the input reports checked below, and the result is
    // cut to the size the read returned.
    Bytes read() {
        std::array<uint8_t, 9> buf{};
        const auto r = input->readInputReport(buf);
        EXPECT_EQ(r.status, device::ReadStatus::Report);
        return Bytes(buf.begin(), buf.begin() + static_cast<long>(r.size));
    }
};

// All three interfaces share one vendor and product id. They differ only in caps and path, and
// both must match the tables index by index.
TEST(VirtualMouse, EnumeratesThreeInterfacesOfTheMouse) {
    VirtualMouse m;
    const auto list = m.enumerate();
    ASSERT_EQ(list.size(), 3u);
    const std::array<device::HidCaps, 3> caps = {device::HidCaps{0x0001, 0x0002, 4, 0, 0},
                                                 device::HidCaps{0xFF00, 0x0001, 9, 0, 0},
                                                 device::HidCaps{0xFF01, 0x0001, 0, 0, 9}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].vendorId, 0x18F8);
        EXPECT_EQ(list[i].productId, 0x1286);
        EXPECT_EQ(list[i].caps, caps[i]);
        EXPECT_EQ(list[i].path, kInterfacePaths[i]);
    }
}

// The 0x10 reports write buttonMap[byte 2] = byte 3, so 06 06 gives buttonMap[6] = 6. The four
// 0x09 reports fill dpiCode with 4, 6, 7, 13 in order, and fireUnits is 0x25, which is 37. The
// second 0x15 report holds only key 05, so key 04 is logged as released. All 18 reports are
// counted, the 2 malformed ones included.
TEST(VirtualMouse, DecodesADownloadAndTheEmulationReports) {
    VirtualMouse m;
    Handles h(m);
    // A download: buttons, wheel, DPI levels (level 2, levels 0 and 2 enabled), lighting, fire.
    h.send({0x07, 0x10, 0x01, 0x01, 0, 0, 0, 0, 0});
    h.send({0x07, 0x10, 0x06, 0x06, 0, 0, 0, 0, 0});
    h.send({0x07, 0x10, 0x08, 0x00, 0, 0, 0, 0, 0});
    h.send({0x07, 0x11, 0x01, 0x00, 0, 0, 0, 0, 0});
    h.send({0x07, 0x09, 0x42, 0x48, 0x05, 0, 0, 0, 0});
    h.send({0x07, 0x09, 0x42, 0x69, 0x05, 0, 0, 0, 0});
    h.send({0x07, 0x09, 0x42, 0x7A, 0x05, 0, 0, 0, 0});
    h.send({0x07, 0x09, 0x42, 0xDB, 0x05, 0, 0, 0, 0});
    h.send({0x07, 0x13, 0x3F, 0x16, 0, 0, 0, 0, 0});
    h.send({0x07, 0x12, 0x00, 0x25, 0, 0, 0, 0, 0});
    // Emulation: A and B down, A up, left down and up, one media key, then the exit report.
    h.send({0x07, 0x15, 0x04, 0x05, 0, 0, 0, 0, 0});
    h.send({0x07, 0x15, 0x05, 0x00, 0, 0, 0, 0, 0});
    h.send({0x07, 0x16, 0x05, 0xFE, 0, 0, 0, 0, 0});
    h.send({0x07, 0x16, 0x05, 0xFF, 0, 0, 0, 0, 0});
    h.send({0x07, 0x17, 0x00, 0xCD, 0, 0, 0, 0, 0});
    h.send({0x07, 0x20, 0x00, 0x00, 0, 0, 0, 0, 0});
    // Wrong length and unknown command count as malformed.
    h.send({0x07, 0x11, 0x00});
    h.send({0x07, 0x55, 0, 0, 0, 0, 0, 0, 0});

    const DeviceState s = m.state();
    EXPECT_EQ(s.buttonMap[1], 1);
    EXPECT_EQ(s.buttonMap[6], 6);
    EXPECT_EQ(s.buttonMap[8], 0);
    EXPECT_EQ(s.dpiLevel, 2);
    EXPECT_EQ(s.dpiMask, 0x05);
    EXPECT_EQ(s.dpiCode, (std::array<uint8_t, 4>{4, 6, 7, 13}));
    EXPECT_EQ(s.lightingCode, 6);
    EXPECT_EQ(s.fireUnits, 37);
    EXPECT_EQ(s.keysHeld, (std::array<uint8_t, 6>{0x05, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.buttonsHeld, 0);
    EXPECT_EQ(s.mediaKeys, (std::vector<uint16_t>{0x00CD}));
    EXPECT_EQ(s.typed, (std::vector<std::string>{"down key 04", "down key 05", "up key 04",
                                                 "down left", "up left", "media 00CD"}));
    EXPECT_EQ(s.exitReports, 1);
    EXPECT_EQ(s.malformedReports, 2);
    EXPECT_EQ(s.reportCount, 18u);
    EXPECT_EQ(s.wheelStatus, 0) << "the short 0x11 report is still decoded with zeros";
}

// Each case sets the enabled-level mask (starting at level 0) and gives physical button 6 a device
// code, then checks the level reported after every press. With mask 0x0A only levels 1 and 3 are
// on, so presses go 1, 3, 1, 3. Code 11 with mask 0x09 jumps from 0 straight to 3 and stays there.
TEST(VirtualMouse, PressesReportTheLevelAndDpiButtonsMoveItOverEnabledLevels) {
    struct Step {
        int button; // physical button
        int level;  // level reported
    };
    struct Case {
        const char* name;
        uint8_t mask;
        // In these cases code 6 cycles, 11 steps up, 12 steps down and 1 acts as an ordinary
        // button.
        uint8_t code; // device code given to physical button 6
        std::vector<int> levels;
    };
    const std::vector<Case> cases = {
        {"cycle wraps over all levels", 0x0F, 6, {1, 2, 3, 0, 1}},
        {"cycle skips disabled levels", 0x0A, 6, {1, 3, 1, 3}},
        {"up stops at the top", 0x0F, 11, {1, 2, 3, 3}},
        {"up skips disabled levels", 0x09, 11, {3, 3}},
        {"down stays at the bottom", 0x0F, 12, {0, 0}},
        {"no level enabled: no change", 0x00, 6, {0, 0}},
        {"an ordinary button leaves the level", 0x0F, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualMouse m;
        Handles h(m);
        h.send({0x07, 0x09, 0x40, 0x48, c.mask, 0, 0, 0, 0});
        h.send({0x07, 0x10, 0x06, c.code, 0, 0, 0, 0, 0});
        for (int level : c.levels) {
            ASSERT_TRUE(m.press(6));
            // A press report carries 0xF6 for button 6 (0xF8 for button 8 further down) and the
            // level in byte 2. A release report carries 0x80 in byte 2.
            EXPECT_EQ(h.read(), (Bytes{0x06, 0xF6, static_cast<uint8_t>(level), 0, 0, 0, 0, 0, 0}));
            ASSERT_TRUE(m.release(6));
            EXPECT_EQ(h.read()[2], 0x80);
        }
    }
    VirtualMouse m;
    Handles h(m);
    // An explicit level bypasses the mask and the button's code. It is reported as given and also
    // becomes the state's level.
    ASSERT_TRUE(m.press(8, 3));
    EXPECT_EQ(h.read()[2], 3) << "an explicit level is reported as given";
    EXPECT_EQ(m.state().dpiLevel, 3);
    std::string error;
    // Button 0 and level 4 are refused, and the error is filled with a reason.
    EXPECT_FALSE(m.press(0, std::nullopt, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(m.press(1, 4, &error));
}

// After unplug, enumeration is empty, both handles fail for writes and reads, and presses are
// refused. Plugging back in does not revive old handles, but a fresh Handles can send again.
TEST(VirtualMouse, UnplugKillsOpenHandlesAndHidesTheInterfaces) {
    VirtualMouse m;
    Handles h(m);
    m.unplug();
    EXPECT_TRUE(m.enumerate().empty());
    EXPECT_FALSE(h.feature->sendFeatureReport(Bytes(9, 0)));
    std::array<uint8_t, 9> buf{};
    EXPECT_EQ(h.input->readInputReport(buf).status, device::ReadStatus::Failed);
    EXPECT_EQ(h.feature->readInputReport(buf).status, device::ReadStatus::Failed);
    std::string error;
    EXPECT_FALSE(m.press(1, std::nullopt, &error));
    EXPECT_FALSE(m.state().plugged);
    m.plug();
    EXPECT_FALSE(h.feature->sendFeatureReport(Bytes(9, 0))) << "an old handle stays dead";
    Handles again(m);
    again.send(Bytes{0x07, 0x11, 0, 0, 0, 0, 0, 0, 0});
}

// Each test gets its own temporary directory. dir_ inside it does not exist yet, so serve must
// create it.
class ControlSocket : public ::testing::Test {
protected:
    test_support::TempDir tmp_{"torvex-vmouse"};
    // Not there yet: serving creates it, private to us.
    const std::filesystem::path dir_ = tmp_.path() / "vm";
};

// serve creates the folder with mode 0700 and the control socket with 0600.
TEST_F(ControlSocket, CommandsRoundTripAndTheFolderIsPrivate) {
    VirtualMouse m;
    std::string error;
    ASSERT_TRUE(m.serve(dir_, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir_ / "control").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Handles h(m);
    struct Case {
        std::string command;
        bool ok;
    };
    // Refused here: button 16, a non-numeric button, level 9, a level on release, an unknown word
    // and an empty command. Only the three accepted commands produce input reports.
    const std::vector<Case> cases = {
        {"press 8", true},          {"release 8", true}, {"click 6 dpi 2", true},
        {"press 16", false},        {"press x", false},  {"click 1 dpi 9", false},
        {"release 1 dpi 2", false}, {"jump", false},     {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto reply = sendControlCommand(dir_, c.command, &error);
        ASSERT_TRUE(reply) << error;
        EXPECT_EQ(reply->ok, c.ok) << reply->text;
        // A successful reply has empty text and a failed reply has non-empty text, so ok and
        // text.empty() must agree.
        EXPECT_EQ(reply->text.empty(), c.ok) << "errors say why";
    }
    // Four reads match the accepted commands in order: press 8, release 8, then the press and
    // release from "click 6 dpi 2".
    EXPECT_EQ(h.read(), (Bytes{0x06, 0xF8, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.read()[2], 0x80);
    EXPECT_EQ(h.read(), (Bytes{0x06, 0xF6, 0x02, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.read()[2], 0x80);

    // A media key sent as a feature report shows up in the state JSON as decimal 233 (0xE9) and in
    // typed as "media 00E9". The level of 2 remains from the click.
    h.send({0x07, 0x17, 0x00, 0xE9, 0, 0, 0, 0, 0});
    const auto state = sendControlCommand(dir_, "state", &error);
    ASSERT_TRUE(state && state->ok) << error;
    EXPECT_NE(state->text.find("\"level\":2"), std::string::npos) << state->text;
    EXPECT_NE(state->text.find("\"mediaKeys\":[233]"), std::string::npos) << state->text;
    EXPECT_NE(state->text.find("\"typed\":[\"media 00E9\"]"), std::string::npos);

    // Over the socket, unplug and plug change the device state. While unplugged, a press still
    // gets a reply, but with ok false.
    ASSERT_TRUE(sendControlCommand(dir_, "unplug", &error)->ok);
    EXPECT_FALSE(m.state().plugged);
    const auto refused = sendControlCommand(dir_, "press 1", &error);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    ASSERT_TRUE(sendControlCommand(dir_, "plug", &error)->ok);
    EXPECT_TRUE(m.state().plugged);
}

// The inner scope ends the first server's lifetime before the checks that follow it.
TEST_F(ControlSocket, ReportLogHasOneLinePerReportAndASecondServerIsRefused) {
    {
        VirtualMouse m;
        std::string error;
        ASSERT_TRUE(m.serve(dir_, &error)) << error;

        Handles h(m);
        h.send({0x07, 0x10, 0x01, 0x01, 0, 0, 0, 0, 0});
        h.send({0x07, 0x12, 0x00, 0x06, 0, 0, 0, 0, 0xAB});
        // The refused server leaves the serving one's log as it is.
        VirtualMouse other;
        // The refused second server reports an error containing "another" and leaves the log of
        // the server already running untouched.
        EXPECT_FALSE(other.serve(dir_, &error));
        EXPECT_NE(error.find("another"), std::string::npos) << error;
        std::ifstream log(dir_ / "reports.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 2u);
        // Each line is a timestamp in seconds with three decimals, then the nine report bytes as
        // uppercase hex pairs. The trailing AB shows the last byte is logged even when decoding
        // ignores it.
        const std::regex shape(R"(^\d+\.\d{3} 07 10 01 01 00 00 00 00 00$)");
        EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
        EXPECT_TRUE(lines[1].ends_with(" 07 12 00 06 00 00 00 00 AB")) << lines[1];
    }
    // The socket goes with its server; a new server takes the folder over.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "control"));
    std::string error;
    EXPECT_FALSE(sendControlCommand(dir_, "state", &error));
    EXPECT_NE(error.find("control"), std::string::npos) << error;
    VirtualMouse again;
    EXPECT_TRUE(again.serve(dir_, &error)) << error;
}

// What another user could plant: the folder never follows a link or takes a folder not ours,
// and reports.log is never written through a link or into a FIFO. What the plant points at is
// left as it was.
TEST_F(ControlSocket, AFolderOrLogThatIsNotOursIsRefusedAndLeftAlone) {
    namespace fs = std::filesystem;
    // victim is what a plant points at. It gets mode 0744 and a log holding "kept", and both must
    // survive a refused serve unchanged.
    const fs::path victim = tmp_.path() / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* said; // part of the message
    };
    const std::vector<Case> cases = {
        {"folder is a symlink", [&] { fs::create_directory_symlink(victim, dir_); }, "symlink"},
        {"reports.log is a symlink",
         [&] {
             fs::create_directory(dir_);
             fs::create_symlink(victim / "reports.log", dir_ / "reports.log");
         },
         "not a regular file"},
        {"reports.log is a FIFO",
         [&] {
             fs::create_directory(dir_);
             ASSERT_EQ(::mkfifo((dir_ / "reports.log").c_str(), 0600), 0);
         },
         "not a regular file"},
        {"folder of another user",
         [&] {
             fs::create_directory(dir_);
             if (::geteuid() == 0) {
                 // chown to 65534 runs only as root. Non-root runs skip this case below, since the
                 // folder would otherwise still be ours.
                 ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
             }
         },
         "another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "folder of another user" && ::geteuid() != 0) {
            continue; // only root can give a folder away
        }
        // Both paths are cleared first, so each case starts from an absent folder and a fresh
        // victim.
        fs::remove_all(dir_);
        fs::remove_all(victim);
        fs::create_directory(victim);
        // owner_all plus group and others read is 0744, the mode checked after serve is refused.
        fs::permissions(victim,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        { std::ofstream(victim / "reports.log") << "kept\n"; }
        c.plant();
        VirtualMouse m;
        std::string error;
        EXPECT_FALSE(m.serve(dir_, &error));
        // said is only a substring of the error text, so the wording may differ around it.
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0744u) << "the folder pointed at keeps its mode";
        std::ifstream kept(victim / "reports.log");
        std::string line;
        std::getline(kept, line);
        EXPECT_EQ(line, "kept");
    }
}

// Idle and slow clients neither hold up another's command nor stay past their time limit.
TEST_F(ControlSocket, ClientsAreServedSideBySideWithinATimeLimit) {
    // Nine idle clients and one that sends a single byte all connect before a real client asks for
    // state. The request must finish within 500 ms, so the server cannot be serving clients one
    // after another while waiting on them.
    VirtualMouse m;
    std::string error;
    ASSERT_TRUE(m.serve(dir_, &error)) << error;
    const auto connectIdle = [&] {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (dir_ / "control").string();
        // The copy includes the string's terminating null byte.
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    std::vector<int> idle;
    for (int i = 0; i < 9; ++i) {
        idle.push_back(connectIdle());
    }
    const int slow = connectIdle();
    ASSERT_EQ(::write(slow, "s", 1), 1); // the start of "state", and no more for now

    const auto start = std::chrono::steady_clock::now();
    const auto reply = sendControlCommand(dir_, "state", &error);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(reply && reply->ok) << error;
    EXPECT_LT(took, std::chrono::milliseconds(500)) << "waited behind the idle clients";

    // Past its limit each idle client is answered and closed, without a command.
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        // After the server's time limit, each idle client must become readable within 5 seconds.
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "still open after the time limit";
        char buf[64];
        // read can return -1, so the count is clamped to 0 before building the string to compare.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                  "error no command\n");
        ::close(fd);
    }
    ::close(slow);
}

} // namespace
} // namespace torvex::sim
