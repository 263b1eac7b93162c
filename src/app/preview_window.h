// The colour page's lighting preview shown by the X server itself: a child window over the
// preview's rectangle whose background is one of a few pictures uploaded once. A frame of the
// animation is then one small request, with no painting in the program and no round trip to
// the server (painting over the preview in Qt's backing store waits for one, since the server
// may still be reading the shared memory of the frame before).
#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <map>
#include <memory>

class QWidget;
struct _XDisplay;

namespace torvex::app {

class PreviewWindow {
public:
    // Null unless `parent` is on an X server whose visual takes this machine's 32-bit RGB pixels
    // as they are (a 24- or 32-bit true-colour visual in the host's byte order). `area` is in the
    // parent's device pixels. The child window is mapped at the first show().
    static std::unique_ptr<PreviewWindow> create(QWidget& parent, QRect area);

private:
    struct Made {}; // only create() makes one
public:
    PreviewWindow(Made, _XDisplay* display, unsigned long window, QRect area, int depth,
                  void* visual);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    // Shows picture `key`. The first time a key is shown its picture comes from `make`: the
    // area's size in 32-bit RGB (another format is converted, another size leaves the window as
    // it is and returns false).
    bool show(int key, const std::function<QImage()>& make);
    int shown() const { return shown_; }
    std::size_t pictures() const { return pixmaps_.size(); }
    unsigned long windowId() const { return window_; }

private:
    bool upload(int key, QImage picture);

    _XDisplay* display_;
    unsigned long window_;
    QRect area_;
    int depth_;
    void* visual_; // the parent's Visual, for the upload's image
    std::map<int, unsigned long> pixmaps_;
    int shown_ = -1;
};

} // namespace torvex::app
