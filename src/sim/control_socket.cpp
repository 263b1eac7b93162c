/*
 * Implements both ends of the virtual mouse's control socket. ControlServer binds a Unix stream
 * socket and runs a poll loop on its own thread, while sendControlCommand is the client. Each
 * connection carries one command line. runControlCommand parses it into state, plug, unplug,
 * press, release or click and applies it to the VirtualMouse. The one-line reply goes back before
 * the connection closes. Both ends use makeAddress, and both share the "ok"/"error" reply format,
 * which sendControlCommand splits back into a ControlReply.
 */
#include "common/leading_int.h"
#include "sim/control_server.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace torvex::sim {
namespace {

// The longest command the server keeps collecting. A client that sends more without a newline is
// answered "error no command".
constexpr std::size_t kMaxCommand = 256;
// 16 << 20 is 16 MiB, the most the client reads of one reply line.
constexpr std::size_t kMaxReply = std::size_t{16} << 20;
// The same limit bounds each server connection, counted from its accept, and each poll the client
// makes while reading its answer.
constexpr int kClientTimeoutMs = 2000;
// Connections served at once; more wait in the listen queue until one is done.
constexpr std::size_t kMaxClients = 32;

bool makeAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string* error) {
    addr = {};
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    // sun_path also needs room for the terminating NUL, so a path exactly its size is refused.
    if (s.size() >= sizeof addr.sun_path) {
        if (error) {
            *error = "socket path too long: " + s;
        }
        return false;
    }
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Reads one line (without its newline) within the time limit.
bool readLine(int fd, std::string& line, std::size_t maxLength) {
    line.clear();
    std::array<char, 4096> buf;
    for (;;) {
        if (const auto nl = line.find('\n'); nl != std::string::npos) {
            line.resize(nl);
            return true;
        }
        // The line can pass maxLength by up to one buffer before this check stops it.
        if (line.size() > maxLength) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        // A zero from poll is a timeout and a negative value is an error; both give up without a
        // line.
        if (::poll(&p, 1, kClientTimeoutMs) <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return !line.empty(); // a last line without newline still counts
        }
        line.append(buf.data(), static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal.
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The line is split on whitespace, so extra spaces are harmless. The verb and the word count then
// pick the action. For example, "click 3 dpi 2" presses button 3 at level 2 and then releases it,
// while "release 3 dpi 2" is refused as unexpected arguments.
std::string runControlCommand(VirtualMouse& mouse, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    if (words.empty()) {
        return "error empty command";
    }
    const std::string& verb = words[0];
    if (verb == "state" && words.size() == 1) {
        return "ok " + toJson(mouse.state());
    }
    if ((verb == "unplug" || verb == "plug") && words.size() == 1) {
        verb == "unplug" ? mouse.unplug() : mouse.plug();
        return "ok";
    }
    if (verb == "press" || verb == "release" || verb == "click") {
        const auto button = words.size() < 2 ? std::nullopt : wholeInt(words[1]);
        if (!button) {
            return "error " + verb + " needs a button number";
        }
        std::optional<int> dpi;
        // Only press and click take a DPI level. Any count other than two words is refused
        // otherwise.
        if (words.size() == 4 && words[2] == "dpi" && verb != "release") {
            dpi = wholeInt(words[3]);
            if (!dpi) {
                return "error bad DPI level: " + words[3];
            }
        } else if (words.size() != 2) {
            return "error unexpected arguments: " + line;
        }
        std::string why;
        bool ok = true;
        // Click runs press and then release, and it skips the release if the press failed.
        if (verb != "release") {
            ok = mouse.press(*button, dpi, &why);
        }
        if (ok && verb != "press") {
            ok = mouse.release(*button, &why);
        }
        return ok ? "ok" : "error " + why;
    }
    return "error unknown command: " + line;
}

// Writing the eventfd makes run() see POLLIN on poll entry 0 at its next poll and return, so the
// join ends promptly.
VirtualMouse::ControlServer::~ControlServer() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(stopFd_.get(), &one, sizeof one);
        thread_.join();
    }
    if (listenFd_) {
        listenFd_.reset();
        ::unlink(path_.c_str());
    }
}

bool VirtualMouse::ControlServer::start(const std::filesystem::path& socketPath,
                                        std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    sockaddr_un addr;
    if (!makeAddress(socketPath, addr, error)) {
        return false;
    }
    // A socket left by a server that is gone is replaced; a live one is not taken over.
    struct stat st {};
    // lstat is used so that a symlink at the path counts as not a socket.
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return fail(socketPath.string() + " exists and is not a socket");
        }
        std::string ignored;
        // Any reply to "state" means a live server. sendControlCommand appends "control" to the
        // folder, so this probe reaches socketPath only when its file name is "control", which is
        // what serve() passes.
        if (sendControlCommand(socketPath.parent_path(), "state", &ignored)) {
            return fail(socketPath.string() + " is served by another virtual mouse");
        }
        ::unlink(socketPath.c_str());
    }
    listenFd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    stopFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!listenFd_ || !stopFd_) {
        return fail(std::string("cannot create the control socket: ") + std::strerror(errno));
    }
    if (::bind(listenFd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const std::string why = std::strerror(errno);
        listenFd_.reset();
        return fail("cannot bind " + socketPath.string() + ": " + why);
    }
    path_ = socketPath;
    // This runs before listen, while connections are still refused. If it fails, path_ is already
    // set and listenFd_ is still open, so the destructor unlinks the bound file.
    if (::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listenFd_.get(), 8) != 0) {
        return fail("cannot serve " + socketPath.string() + ": " + std::strerror(errno));
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

namespace {

// One connection of the control server: its command as it arrives, then its answer as it
// leaves, all before its deadline.
struct ControlClient {
    UniqueFd fd;
    // Set at accept to kClientTimeoutMs later. It covers both reading the command and sending the
    // answer.
    std::chrono::steady_clock::time_point deadline;
    std::string in;
    // The reply including its newline. sent counts how many bytes of it the socket has taken.
    std::string out;
    std::size_t sent = 0;
    // answered switches the client from reading to writing, and done marks it for removal at the
    // end of the pass.
    bool answered = false;
    bool done = false;
};

// Reads what the client has sent; sets the answer once a whole line (or the end) is there.
void readCommand(VirtualMouse& mouse, ControlClient& c) {
    // Reads until the socket would block, so one wakeup drains everything that has arrived.
    std::array<char, 512> buf;
    for (;;) {
        const ssize_t n = ::read(c.fd.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            // The end of what the client sends: a last line without newline still counts.
            c.out = c.in.empty() ? "error no command\n" : runControlCommand(mouse, c.in) + "\n";
            c.answered = true;
            return;
        }
        c.in.append(buf.data(), static_cast<std::size_t>(n));
        // Only the first line counts; anything after its newline is discarded.
        if (const auto nl = c.in.find('\n'); nl != std::string::npos) {
            c.in.resize(nl);
            c.out = runControlCommand(mouse, c.in) + "\n";
            c.answered = true;
            return;
        }
        if (c.in.size() > kMaxCommand) {
            c.out = "error no command\n";
            c.answered = true;
            return;
        }
    }
}

// Sends what the socket takes now; done when all of it went, or the client is gone.
void writeAnswer(ControlClient& c) {
    // MSG_DONTWAIT keeps a full socket buffer from stalling the loop; the rest waits for a later
    // POLLOUT.
    while (c.sent < c.out.size()) {
        const ssize_t n = ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // A send error, such as a closed peer, ends the client with no further tries.
        if (n <= 0) {
            c.done = true;
            return;
        }
        c.sent += static_cast<std::size_t>(n);
    }
    c.done = true;
}

} // namespace

// Each pass rebuilds the poll set. Entry 0 is the stop eventfd, entry 1 is the listener, then
// comes one entry per client, so client i is entry i + 2. The timeout is the nearest client
// deadline rounded up, or -1 to wait indefinitely when no client is open.
void VirtualMouse::ControlServer::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<ControlClient> clients;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({stopFd_.get(), POLLIN, 0});
        // poll ignores a negative fd, which pauses accepting while kMaxClients are being served.
        fds.push_back({clients.size() < kMaxClients ? listenFd_.get() : -1, POLLIN, 0});
        auto timeout = std::chrono::milliseconds(-1);
        const auto now = Clock::now();
        for (const ControlClient& c : clients) {
            fds.push_back({c.fd.get(), static_cast<short>(c.answered ? POLLOUT : POLLIN), 0});
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(std::max(c.deadline - now, {}));
            if (timeout.count() < 0 || left < timeout) {
                timeout = left;
            }
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The stop signal is checked before any client is served. Open clients close when the
        // vector goes away on return.
        if (fds[0].revents & POLLIN) {
            return;
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            ControlClient& c = clients[i];
            // The vector has not changed since the poll set was built, because removals and
            // accepts come after this loop.
            const short events = fds[i + 2].revents;
            if (!c.answered && (events & (POLLIN | POLLHUP | POLLERR))) {
                readCommand(mouse_, c);
            }
            // Answered just now (nothing sent yet) or the socket takes more.
            if (c.answered && ((events & (POLLOUT | POLLHUP | POLLERR)) != 0 || c.sent == 0)) {
                writeAnswer(c);
            }
        }
        const auto after = Clock::now();
        for (ControlClient& c : clients) {
            // A client past its deadline is closed. One that never sent a complete command first
            // gets a single non-blocking try at "error no command".
            if (!c.done && after >= c.deadline) {
                if (!c.answered) {
                    c.out = "error no command\n"; // a word to a client that said nothing in time
                    c.answered = true;
                    writeAnswer(c);
                }
                c.done = true;
            }
        }
        std::erase_if(clients, [](const ControlClient& c) { return c.done; });
        if (fds[1].revents & POLLIN) {
            UniqueFd client(
                ::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client) {
                ControlClient added;
                added.fd = std::move(client);
                added.deadline = after + std::chrono::milliseconds(kClientTimeoutMs);
                clients.push_back(std::move(added));
            }
        }
    }
}

std::optional<ControlReply> sendControlCommand(const std::filesystem::path& dir,
                                               const std::string& command, std::string* error) {
    const std::filesystem::path path = dir / "control";
    auto fail = [&](const std::string& why) -> std::optional<ControlReply> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    // A newline inside the command would end it early, because the server reads only the first
    // line.
    if (command.find('\n') != std::string::npos) {
        return fail("a command is one line");
    }
    sockaddr_un addr;
    if (!makeAddress(path, addr, error)) {
        return std::nullopt;
    }
    const UniqueFd socketFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketFd) {
        return fail(std::string("cannot create a socket: ") + std::strerror(errno));
    }
    const int fd = socketFd.get();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return fail("cannot connect to " + path.string() + ": " + std::strerror(errno));
    }
    if (!writeAll(fd, command + "\n")) {
        return fail("cannot write to " + path.string());
    }
    std::string line;
    // Reads up to the first newline, or up to the server's close.
    if (!readLine(fd, line, kMaxReply)) {
        return fail("no answer from " + path.string());
    }
    ControlReply reply;
    // A bare "ok" carries no text. "ok TEXT" and "error REASON" keep what follows the prefix, so
    // "error the mouse is unplugged" gives ok false and the text "the mouse is unplugged".
    if (line == "ok") {
        reply.ok = true;
    } else if (line.rfind("ok ", 0) == 0) {
        reply.ok = true;
        reply.text = line.substr(3);
    } else if (line.rfind("error ", 0) == 0) {
        reply.text = line.substr(6);
    } else {
        return fail("unexpected answer from " + path.string() + ": " + line);
    }
    return reply;
}

} // namespace torvex::sim
