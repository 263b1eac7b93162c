// The service and the client over a private session bus, with a driver that records what it is
// asked; the interface as the bus shows it against the introspection file of the repository.
#include "bus/bus_service.h"
#include "private_bus.h"
#include "support/files.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/shell.h"
#include "support/temp_dir.h"

#include <deque>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace torvex {
namespace {
namespace fs = std::filesystem;
using bus::CallResult;
using bus::CallStatus;
using test_support::eventually;
using test_support::Process;

// Stands in for the driver: each query returns a public field the test sets, and each action
// appends one text line to `calls` and returns `answer`. applyProfile also stores the profile it
// gets, so a later currentProfile reports the last one applied.
struct FakeDriver : bus::Driver {
    bool mouseConnected() const override { return connected; }
    int currentProfile() const override { return profile; }
    int dpiLevel() const override { return dpi; }
    int language() const override { return lang; }

    CallResult applyProfile(int p) override {
        calls.push_back("apply " + std::to_string(p));
        profile = p;
        return answer;
    }
    // One line per call, such as "keys 3 K2=29 FIRE_TIME=100". The test passes "k2" and
    // "Fire_Time", so this line shows the key names as they arrive after crossing the bus.
    CallResult changeKeys(int p, std::span<const service::Assignment> keys) override {
        std::string call = "keys " + std::to_string(p);
        for (const auto& [k, v] : keys) {
            call += " " + k + "=" + std::to_string(v);
        }
        calls.push_back(call);
        return answer;
    }
    CallResult importProfile(int p, const fs::path& file) override {
        calls.push_back("import " + std::to_string(p) + " " + file.string());
        return answer;
    }
    CallResult exportProfile(int p, const fs::path& file) override {
        calls.push_back("export " + std::to_string(p) + " " + file.string());
        return answer;
    }
    CallResult restoreFactory() override {
        calls.push_back("factory");
        return answer;
    }
    CallResult reload() override {
        calls.push_back("reload");
        return answer;
    }
    // A fixed list whose second name has non-ASCII text and quotes. The test reads it back through
    // the client to check that names arrive unchanged.
    std::vector<bus::MacroEntry> macros() const override {
        return {{0, "Double click"}, {3, "宏 \"three\""}};
    }
    CallResult importMacros(const fs::path& file) override {
        calls.push_back("macros " + file.string());
        return answer;
    }
    CallResult playMacro(int index) override {
        calls.push_back("play " + std::to_string(index));
        return answer;
    }
    fs::path settingsFolder() const override { return "/home/someone/.config/torvex"; }
    bool virtualMouse() const override { return true; }

    bool connected = true;
    int profile = 1;
    int dpi = 0;
    int lang = 1;
    // Default-constructed; each test sets it before the calls whose result it checks.
    CallResult answer;
    std::vector<std::string> calls;
};

// The owner's side as a program runs it: one thread polls the service's descriptor and runs
// whatever the test hands over, since the service is used on its owner's thread only.
class Owner {
public:
    // open runs on the owner's thread, like every later use of the service. opened_ and error_ are
    // only read after run returns.
    explicit Owner(FakeDriver& driver) : service_(driver) {
        opened_ = run([&] { return service_.open(&error_); });
    }
    ~Owner() {
        // The flag is set before waking, so the loop sees it right after poll returns instead of
        // after another timeout. The join comes before close so the loop never polls a closed
        // descriptor.
        stopping_ = true;
        wake();
        thread_.join();
        ::close(wake_);
    }
    bool opened() const { return opened_; }
    const std::string& error() const { return error_; }

    // Runs `task` on the owner's thread and returns its result.
    template <typename F>
    std::invoke_result_t<F> run(F task) {
        // The queued lambda refers to `job` by reference. This frame lives until result.get()
        // returns, which is only after the owner's thread has run the job. An exception thrown by
        // `task` is rethrown here by get().
        std::packaged_task<decltype(task())()> job(std::move(task));
        auto result = job.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.emplace_back([&job] { job(); });
        }
        // Without the wake, a poll waiting on the service's timeout (possibly -1, forever) would
        // leave the task queued.
        wake();
        return result.get();
    }
    bus::Service& service() { return service_; }

private:
    void wake() {
        // An eventfd write adds 1 to its counter, which makes the descriptor readable. Several
        // wakes before one read merge into one readiness.
        const uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
    }
    void loop() {
        while (!stopping_) {
            // The eventfd and the service's descriptor are polled together. A closed service gives
            // fd -1, and poll ignores entries with a negative descriptor, so only the wake can end
            // the wait then.
            std::array<pollfd, 2> fds{pollfd{wake_, POLLIN, 0}, pollfd{service_.fd(), POLLIN, 0}};
            ::poll(fds.data(), fds.size(), service_.timeoutMs());
            if (fds[0].revents & POLLIN) {
                // Reading resets the counter to zero. Without it every later poll would return at
                // once.
                uint64_t n = 0;
                (void)::read(wake_, &n, sizeof n);
            }
            // The queue is swapped out under the lock and the tasks run after it is released, so
            // run() on the test thread can queue new tasks while these execute.
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(mutex_);
                tasks.swap(tasks_);
            }
            for (auto& t : tasks) {
                t();
            }
            // Called on every pass, whatever woke the poll, so bus messages and the service's
            // timeouts are handled after the queued tasks too.
            service_.process();
        }
    }

    bus::Service service_;
    bool opened_ = false;
    std::string error_;
    // Members are built in declaration order, so the descriptor, flag, mutex and queue all exist
    // before thread_ (declared last) starts the loop that uses them.
    int wake_ = ::eventfd(0, EFD_CLOEXEC);
    // Atomic because the destructor writes it on the test thread while the loop reads it on the
    // owner's thread.
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_{[this] { loop(); }};
};

class BusService : public ::testing::Test {
protected:
    // Skips the test when a tool is missing. Otherwise it fails when the daemon left no address,
    // since the client and service would then find no private bus.
    void SetUp() override {
        if (!test_support::installed("dbus-daemon") || !test_support::installed("busctl")) {
            TORVEX_MISSING_TOOL("dbus-daemon and busctl are needed");
        }
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    }

    // busctl --user on the private bus; its standard output.
    std::string busctl(const std::string& args) {
        return test_support::capture("busctl --user " + args);
    }

    test_support::TempDir tmp_{"torvex-bus"};
    // Declared after tmp_ because it is built from tmp_.path(). It points DBUS_SESSION_BUS_ADDRESS
    // at its daemon for the test and restores the earlier value when destroyed.
    test_support::PrivateBus bus_{tmp_.path()};
};

// The elements of the interface's introspection, one line each with its attributes in a fixed
// order, comments and layout left out: what a client relies on.
std::vector<std::string> interfaceShape(const std::string& xml) {
    // The closing tag is searched from the interface's start. If either is missing the shape is
    // empty, which the introspection test then rejects by its size check.
    const auto begin = xml.find("<interface name=\"org.torvex.Torvex\"");
    const auto end = xml.find("</interface>", begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return {};
    }
    // `[^]` is the ECMAScript class for any character, newlines included. Being lazy, it removes
    // each comment on its own rather than everything from the first "<!--" to the last "-->".
    const std::string body =
        std::regex_replace(xml.substr(begin, end - begin), std::regex("<!--[^]*?-->"), "");
    std::vector<std::string> shape;
    // Groups: 1 the slash of a closing tag, 2 the element name, 3 the attribute text, 4 the slash
    // of a self-closing tag. Text between tags is ignored.
    const std::regex tag(R"(<(/?)([A-Za-z]+)([^>]*?)(/?)>)");
    const std::regex attribute(R"rx(([A-Za-z]+)="([^"]*)")rx");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), tag);
         it != std::sregex_iterator(); ++it) {
        const std::string attrs = (*it)[3];
        // A set orders the attributes, so the file and the bus may write them in any order.
        std::set<std::string> sorted;
        for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            sorted.insert((*a)[1].str() + "=" + (*a)[2].str());
        }
        std::string line = (*it)[1].str() + (*it)[2].str();
        for (const auto& a : sorted) {
            line += " " + a;
        }
        shape.push_back(line);
        // A self-closing tag also gets a closing line. `<arg name="x"/>` and `<arg
        // name="x"></arg>` both give "arg name=x" then "/arg".
        if (!(*it)[4].str().empty()) {
            shape.push_back("/" + (*it)[2].str());
        }
    }
    return shape;
}

TEST_F(BusService, TheIntrospectionFileIsWhatTheServiceOffers) {
    FakeDriver driver;
    Owner owner(driver);
    ASSERT_TRUE(owner.opened()) << owner.error();
    const std::string offered =
        busctl("introspect --xml-interface org.torvex.Torvex /org/torvex/Torvex");
    const std::string file =
        test_support::readFile(fs::path(TORVEX_SOURCE_DIR) / "data/dbus/org.torvex.Torvex.xml");
    const auto shape = interfaceShape(file);
    // Two empty shapes would compare equal. More than 20 lines shows the file was found and its
    // interface parsed.
    ASSERT_GT(shape.size(), 20u) << file;
    EXPECT_EQ(interfaceShape(offered), shape) << offered;
}

TEST_F(BusService, CallsReachTheDriverAndItsAnswersComeBack) {
    FakeDriver driver;
    Owner owner(driver);
    ASSERT_TRUE(owner.opened()) << owner.error();
    auto client = bus::Client::connectToOwner();
    ASSERT_TRUE(client);

    // What each call hands the driver; keys are named as the settings table names them.
    const std::vector<service::Assignment> keys{{"k2", 29}, {"Fire_Time", 100}};
    const struct {
        std::function<CallResult()> call;
        const char* driverSees;
    } calls[] = {
        {[&] { return client->applyProfile(2); }, "apply 2"},
        {[&] { return client->changeKeys(3, keys); }, "keys 3 K2=29 FIRE_TIME=100"},
        {[&] { return client->importProfile(4, "/tmp/a b.ini"); }, "import 4 /tmp/a b.ini"},
        {[&] { return client->exportProfile(5, "/tmp/x.ini"); }, "export 5 /tmp/x.ini"},
        {[&] { return client->restoreFactory(); }, "factory"},
        {[&] { return client->reload(); }, "reload"},
        {[&] { return client->importMacros("/tmp/m.dat"); }, "macros /tmp/m.dat"},
        {[&] { return client->playMacro(11); }, "play 11"},
    };
    for (const auto& c : calls) {
        // Reset on each pass, because the inner loop leaves a failure answer behind.
        driver.answer = {CallStatus::Ok, {}, {"warning: one", "warning: two"}};
        // Runs on the test thread; the owner's thread answers the bus call while this blocks.
        const CallResult ok = c.call();
        EXPECT_EQ(ok.status, CallStatus::Ok) << c.driverSees << ": " << ok.message;
        EXPECT_EQ(ok.warnings, (std::vector<std::string>{"warning: one", "warning: two"}));
        ASSERT_FALSE(driver.calls.empty());
        EXPECT_EQ(driver.calls.back(), c.driverSees);

        // Each kind of failure comes back as itself, with its words.
        for (const CallStatus s : {CallStatus::Refused, CallStatus::NoMouse,
                                   CallStatus::FileProblem, CallStatus::Failed}) {
            // Each status carries a message built from its own error name, so a status mixed up
            // with another shows in both checks.
            driver.answer = {s, "because " + bus::errorName(s), {}};
            const CallResult failed = c.call();
            EXPECT_EQ(failed.status, s) << c.driverSees;
            EXPECT_EQ(failed.message, "because " + bus::errorName(s));
            EXPECT_TRUE(failed.warnings.empty());
        }
    }

    // Every pass of the table applied profile 2 and the fake kept it, so the property read back
    // through the bus is 2.
    EXPECT_EQ(client->currentProfile(), 2); // the fake took the applied profile
    EXPECT_EQ(client->settingsFolder(), fs::path("/home/someone/.config/torvex"));
    EXPECT_EQ(client->virtualMouse(), true);
    const auto macros = client->macros();
    ASSERT_TRUE(macros);
    ASSERT_EQ(macros->size(), 2u);
    EXPECT_EQ((*macros)[1].index, 3);
    EXPECT_EQ((*macros)[1].name, "宏 \"three\"");
}

TEST_F(BusService, ArgumentsOutOfRangeAreRefusedBeforeTheDriver) {
    FakeDriver driver;
    Owner owner(driver);
    ASSERT_TRUE(owner.opened()) << owner.error();
    auto client = bus::Client::connectToOwner();
    ASSERT_TRUE(client);
    // Every assignment list is invalid in its own way: an unknown key, a value out of range, an
    // unknown function code, or no key at all.
    const std::vector<service::Assignment> unknown{{"K9", 1}};
    const std::vector<service::Assignment> outOfRange{{"K1", 3}, {"LED_STATUS", 4}};
    const std::vector<service::Assignment> notAFunction{{"K5", 99}};
    const std::vector<service::Assignment> none{};
    const struct {
        std::function<CallResult()> call;
        const char* mentions;
    } refused[] = {
        {[&] { return client->applyProfile(0); }, "1..5"},
        {[&] { return client->applyProfile(6); }, "1..5"},
        {[&] { return client->changeKeys(1, unknown); }, "K9"},
        {[&] { return client->changeKeys(1, outOfRange); }, "LED_STATUS must be 0..3"},
        {[&] { return client->changeKeys(1, notAFunction); }, "99"},
        {[&] { return client->changeKeys(1, none); }, "no key"},
        {[&] { return client->changeKeys(-1, outOfRange); }, "1..5"},
        {[&] { return client->importProfile(1, "relative.ini"); }, "absolute"},
        {[&] { return client->exportProfile(1, ""); }, "absolute"},
        {[&] { return client->importMacros("../m.dat"); }, "absolute"},
        {[&] { return client->playMacro(12); }, "0..11"},
        {[&] { return client->playMacro(-1); }, "0..11"},
    };
    // Each refusal must be InvalidArgs, and its message must contain the table's words, such as
    // "1..5" for profile 0.
    for (const auto& r : refused) {
        const CallResult result = r.call();
        EXPECT_EQ(result.status, CallStatus::InvalidArgs) << r.mentions;
        EXPECT_NE(result.message.find(r.mentions), std::string::npos) << result.message;
    }
    // No refused call reached the fake, so checking happens before the driver.
    EXPECT_TRUE(driver.calls.empty());

    // A client that is not ours gets the named error too.
    const std::string reply =
        test_support::capture("(busctl --user call org.torvex.Torvex /org/torvex/Torvex "
                              "org.torvex.Torvex PlayMacro i 40 2>&1)");
    EXPECT_NE(reply.find("0..11"), std::string::npos) << reply;
}

TEST_F(BusService, ChangesAndSignalsReachAListener) {
    if (!test_support::installed("gdbus")) {
        TORVEX_MISSING_TOOL("gdbus is needed");
    }
    FakeDriver driver;
    Owner owner(driver);
    ASSERT_TRUE(owner.opened()) << owner.error();
    // monitorText reads every file in the scratch folder whose name begins with "out-", where this
    // monitor's output is looked for.
    Process monitor("gdbus", {"monitor", "--session", "--dest", "org.torvex.Torvex"}, tmp_.path());
    const fs::path out = tmp_.path();
    const auto monitorText = [&] {
        std::string text;
        for (const auto& e : fs::directory_iterator(out)) {
            if (e.path().filename().string().starts_with("out-")) {
                text += test_support::readFile(e.path());
            }
        }
        return text;
    };
    // gdbus takes signals only some time after it prints its first lines (on a busy machine a
    // signal sent after "The name ... is owned by" was still missed): a probe press of another
    // level is sent until one reaches it, so the signals below meet a live subscription.
    ASSERT_TRUE(eventually(
        [&] {
            // The probe uses level 7, so the later searches for "(2,)" can only match the real
            // press.
            owner.run([&] {
                owner.service().dpiButtonPressed(7);
                return 0;
            });
            return monitorText().find("DpiButtonPressed (7,)") != std::string::npos;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(50)))
        << monitorText();
    // All steps are in one task, so the owner's thread performs them in exactly this order with no
    // bus processing between them.
    owner.run([&] {
        driver.dpi = 2;
        owner.service().dpiButtonPressed(2);
        driver.profile = 4;
        owner.service().propertiesChanged();
        // The second call finds nothing changed, so the count below must still see "'Profile'"
        // only once.
        owner.service().propertiesChanged(); // nothing changed: nothing more is said
        driver.connected = false;
        owner.service().mouseRemoved();
        driver.connected = true;
        owner.service().mouseArrived();
        return 0;
    });
    std::string seen;
    const auto saw = [&](const std::string& what) {
        return eventually([&] {
            seen = monitorText();
            return seen.find(what) != std::string::npos;
        });
    };
    // MouseArrived is sent last, so waiting for it also waits for the earlier messages in the
    // monitor's output.
    EXPECT_TRUE(saw("org.torvex.Torvex.MouseArrived ()")) << seen;
    EXPECT_NE(seen.find("org.torvex.Torvex.DpiButtonPressed (2,)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'DpiLevel': <2>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'Profile': <4>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'Connected': <false>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("'Connected': <true>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("org.torvex.Torvex.MouseRemoved ()"), std::string::npos) << seen;
    // The level changed before the signal: a listener that reads it on the signal sees it.
    EXPECT_LT(seen.find("'DpiLevel': <2>"), seen.find("DpiButtonPressed (2,)")) << seen;
    // One announcement per change.
    std::size_t profileAnnounced = 0;
    // Counts every occurrence of "'Profile'", each search starting one past the previous match.
    for (auto at = seen.find("'Profile'"); at != std::string::npos;
         at = seen.find("'Profile'", at + 1)) {
        ++profileAnnounced;
    }
    EXPECT_EQ(profileAnnounced, 1u) << seen;
}

TEST_F(BusService, OneOwnerAtATimeAndNoneWithoutABus) {
    FakeDriver driver;
    Owner first(driver);
    ASSERT_TRUE(first.opened()) << first.error();
    FakeDriver other;
    // Built while `first` still holds the name, so open must fail.
    Owner second(other);
    EXPECT_FALSE(second.opened());
    EXPECT_NE(second.error().find("owned by another program"), std::string::npos) << second.error();
    // The fd is read on the second owner's own thread. A service that failed to open reports -1.
    EXPECT_EQ(second.run([&] { return second.service().fd(); }), -1);

    // Calls go to the first owner only.
    auto client = bus::Client::connectToOwner();
    ASSERT_TRUE(client);
    // Only the first owner's fake records the reload.
    EXPECT_EQ(client->reload().status, CallStatus::Ok);
    EXPECT_EQ(driver.calls, std::vector<std::string>{"reload"});
    EXPECT_TRUE(other.calls.empty());
}

TEST_F(BusService, WithoutAnOwnerOrABusTheClientSaysSo) {
    std::string error;
    // The private bus is running but no Owner exists in this test, so the client finds no owner of
    // the name.
    EXPECT_FALSE(bus::Client::connectToOwner(&error));
    EXPECT_NE(error.find("no program owns org.torvex.Torvex"), std::string::npos) << error;

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    EXPECT_FALSE(bus::Client::connectToOwner(&error));
    EXPECT_NE(error.find("no session bus"), std::string::npos) << error;
    FakeDriver driver;
    bus::Service service(driver);
    EXPECT_FALSE(service.open(&error));
    // A service that failed to open reports fd -1 and timeout -1.
    EXPECT_EQ(service.fd(), -1);
    EXPECT_EQ(service.timeoutMs(), -1);
    // Both calls on a closed service are expected to do nothing, and the test only requires that
    // they return.
    service.process(); // harmless when closed
    service.dpiButtonPressed(1);
}

} // namespace
} // namespace torvex
