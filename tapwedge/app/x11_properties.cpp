/*
 * Reads window properties through Xlib on the display Qt draws on. PropertyRead makes one
 * XGetWindowProperty call and frees what Xlib returned when it goes out of scope. PropertyItems
 * and PropertyText each take one such read and copy its items out before it is freed, checking the
 * format on the way (32 for items, 8 for text). With no X11 display X11Display gives nullptr, and
 * callers must check that before passing a display on.
 */
#include <QGuiApplication>

#include "app/x11_properties.h"

namespace tapwedge::app {
namespace {

// One property read, freed by Xlib when it goes.
class PropertyRead {
public:
    PropertyRead(Display* display, Window window, const char* property, Atom type, long most) {
        // With False as its last argument, XInternAtom creates the property's atom when the server
        // lacks it. `most` counts 32-bit units, as Xlib's length argument does.
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, most, False, type,
                               &type_, &format_, &count_, &after_, &data_) != Success) {
            // The data pointer is reset so that the destructor and Count see no data after a
            // failed request.
            data_ = nullptr;
        }
    }
    ~PropertyRead() {
        if (data_ != nullptr) XFree(data_);
    }
    PropertyRead(const PropertyRead&) = delete;
    PropertyRead& operator=(const PropertyRead&) = delete;

    // The items when the property has the given format; zero of them otherwise.
    unsigned long Count(int format) const { return data_ != nullptr && format_ == format ? count_ : 0; }
    const unsigned char* Data() const { return data_; }

private:
    Atom type_ = 0;
    int format_ = 0;
    unsigned long count_ = 0;
    unsigned long after_ = 0;
    unsigned char* data_ = nullptr;
};

}  // namespace

Display* X11Display() {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

std::vector<unsigned long> PropertyItems(Display* display, Window window, const char* property, Atom type,
                                         long most) {
    const PropertyRead read(display, window, property, type, most);
    const auto* longs = reinterpret_cast<const unsigned long*>(read.Data());
    std::vector<unsigned long> items;
    // Xlib returns format-32 items as an array of C longs, so the data is read as unsigned long
    // whatever the platform's long width.
    for (unsigned long i = 0; i < read.Count(32); ++i) items.push_back(longs[i] & 0xFFFFFFFFul);
    return items;
}

std::string PropertyText(Display* display, Window window, const char* property, Atom type) {
    // 64 units of 32 bits allow at most 256 bytes; longer text comes back cut there.
    const PropertyRead read(display, window, property, type, 64);
    if (read.Count(8) == 0) return {};
    return {reinterpret_cast<const char*>(read.Data()), read.Count(8)};
}

}  // namespace tapwedge::app
