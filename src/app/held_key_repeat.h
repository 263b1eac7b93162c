// While a macro is recorded, a held key must arrive as one press and one release however busy
// the machine is. The X server sends each auto-repeat as a release and a press with the same
// time; the toolkit only calls the pair a repeat when the press is already queued, which a
// loaded machine does not guarantee. XKB's detectable auto-repeat makes the server send the
// repeats of this program's connection as presses only; the recorder drops repeated presses.
#pragma once

namespace torvex::app {

class HeldKeyRepeat {
public:
    HeldKeyRepeat() = default;
    HeldKeyRepeat(const HeldKeyRepeat&) = delete;
    HeldKeyRepeat& operator=(const HeldKeyRepeat&) = delete;
    ~HeldKeyRepeat() { restore(); }

    // Asks for repeats as presses only; false when there is no X display or the server cannot.
    bool pressesOnly();
    // Gives the connection back the setting it had before.
    void restore();
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool previous_ = false;
};

} // namespace torvex::app
