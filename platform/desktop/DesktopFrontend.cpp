#include "platform/desktop/DesktopFrontend.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppleEvents.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/desktop/X11Activation.h"
#include "platform/FileDialogs.h"
#include "platform/Fonts.h"
#include "platform/Frontend.h"
#include "platform/MacRoman.h"
#include "platform/ProgramFrontend.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/QtDialogs.h"
#include "platform/desktop/QtEvents.h"
#include "platform/desktop/QtMenus.h"

namespace DesktopFrontend {

namespace {

using Platform::WindowID;

constexpr int kMillisPerTick = 1000 / 60;
// The windows are brought up to date at most this often while a long run
// polls for events.
constexpr int kSyncMillis = 40;
// A resize or move by the window system is reported once it has rested
// this long (the window system sends many while the user drags).
constexpr int kGestureRestMillis = 250;
// Moves in the first moments after a window is shown are the window
// manager placing it, not the user.
constexpr int kPlacementMillis = 1000;
// So are activations in the first moments: a window manager may give a
// window it has just mapped the keyboard more than once as it manages it.
constexpr int kManagedMillis = 2000;
// A window the window system has just restored from maximised keeps the
// maximised geometry until the system's resize comes; should none come
// (the restored geometry is the maximised one) the window takes the
// model's geometry again after this long.
constexpr int kRestoreMillis = 2000;
// Times a window asks again for the geometry it was given before it takes
// what the window system made of it.
constexpr int kSettleTries = 4;
// A window shown makes sure it is mapped after this long, then after
// twice as long each time up to kMapAskMaxMillis apart, for
// kMapAskForMillis after it was made (a window manager that starts
// together with the program may take long on a loaded machine).
constexpr int kMapAskMillis = 500;
constexpr int kMapAskMaxMillis = 4000;
constexpr int kMapAskForMillis = 120000;
// Checks in a row that found the window unmapped before it is withdrawn
// and mapped anew.
constexpr int kUnansweredMaps = 2;
// The sizes a settling window remembers having asked for.
constexpr size_t kAskedSizesKept = 4;
// Each new window opens this far right and down from the last one made.
constexpr int kCascadeStep = 28;
// Lines scrolled by one notch of the mouse wheel.
constexpr int kWheelLines = 3;
constexpr int kWheelNotch = 120;
constexpr uint8_t kUpArrow = 30, kDownArrow = 31;
constexpr uint8_t kZoomInKey = '+', kZoomOutKey = '-';

// The window system made a window active that the model does not have in
// front, and not at a person's click: the model's front window is raised
// and takes the keyboard again at the next update.
bool frontToReassert = false;

volatile std::sig_atomic_t grabRequested = 0;
void OnGrabSignal(int) { grabRequested = 1; }

// The rows of an image other than 32 bits deep as Qt's 32-bit RGB
// layout, converted pixel by pixel.
std::vector<uint8_t> RGB32Rows(const Platform::Image& img, size_t& rowBytes) {
  rowBytes = size_t(img.width()) * 4;
  std::vector<uint8_t> rows(rowBytes * size_t(img.height()));
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<Platform::Colour*>(rows.data() + size_t(y) * rowBytes);
    for (int x = 0; x < img.width(); ++x) row[x] = img.Get(x, y);
  }
  return rows;
}

// The content of a platform window: paints its offscreen pixels and
// reports the mouse in the window's coordinates.
//
// It paints the window's own image as it stands, with no copy of it (a
// copy of a terminal-sized picture is 1.6 MB of fresh pages to fill at
// every start). That is what the screen should show whenever it repaints:
// the program draws between events and the frontend runs only in its turns
// of the event loop, so an expose between two updates shows what the
// program has drawn by that turn, which the next update would show anyway,
// and never a half-made picture or a freed one (the image is looked up and
// wrapped afresh at each repaint, whatever its size is by then).
class Content : public QWidget {
 public:
  Content(WindowID id, QWidget* parent) : QWidget(parent), id_(id) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
  }

  // Notes the window's picture; true (and a repaint asked for) when it
  // differs from the one last noted, told by its digest.
  bool Take(const Platform::Window& w) {
    uint64_t digest = w.image.Digest();
    if (noted_ && digest == digest_) return false;
    noted_ = true;
    digest_ = digest;
    update();
    return true;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const Platform::Window* w = Platform::GetWindow(id_);
    // An image not yet drawn into is white: painted without realizing it.
    if (!w || w->image.empty() || w->image.Untouched()) return;
    const Platform::Image& img = w->image;
    if (img.depth() == 32) {
      p.drawImage(0, 0, QImage(img.Row(0), img.width(), img.height(), qsizetype(img.rowBytes()),
                               QImage::Format_RGB32));
      return;
    }
    size_t rowBytes = 0;
    std::vector<uint8_t> rows = RGB32Rows(img, rowBytes);
    p.drawImage(0, 0, QImage(rows.data(), img.width(), img.height(), qsizetype(rowBytes), QImage::Format_RGB32));
  }

  void mousePressEvent(QMouseEvent* e) override {
    Platform::EventRecord ev = QtEvents::MouseRecord(Platform::mouseDown, id_, e->pos(), e->modifiers());
    Platform::SetMouse(ev.where, true);
    Platform::PostEvent(ev);
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    Platform::EventRecord ev = QtEvents::MouseRecord(Platform::nullEvent, id_, e->pos(), e->modifiers());
    bool down = e->buttons() != Qt::NoButton;
    Platform::SetMouse(ev.where, down);
    if (down) Platform::PostMouseMoved(ev.where);
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    Platform::EventRecord ev = QtEvents::MouseRecord(Platform::mouseUp, id_, e->pos(), e->modifiers());
    Platform::SetMouse(ev.where, false);
    Platform::PostEvent(ev);
  }

  // The wheel scrolls as the arrow keys do; with Ctrl held, in a window
  // other than the terminal (the View window), each notch zooms in or out
  // as the zoom keys Ctrl++ and Ctrl+- do.
  void wheelEvent(QWheelEvent* e) override {
    const Platform::Window* w = Platform::GetWindow(id_);
    bool zooms = (e->modifiers() & Qt::ControlModifier) && w && !w->closeQuits;
    wheel_ += e->angleDelta().y();
    while (std::abs(wheel_) >= kWheelNotch) {
      if (zooms) {
        Platform::PostKey(wheel_ > 0 ? kZoomInKey : kZoomOutKey, Platform::cmdKey);
      } else {
        uint8_t key = wheel_ > 0 ? kUpArrow : kDownArrow;
        for (int i = 0; i < kWheelLines; ++i) Platform::PostKey(key);
      }
      wheel_ += wheel_ > 0 ? -kWheelNotch : kWheelNotch;
    }
  }

 private:
  WindowID id_;
  bool noted_ = false;
  uint64_t digest_ = 0;  // of the picture last noted
  int wheel_ = 0;
};

// Where windows go on the screen: the screen's available area, the frame
// the window manager puts round each window, and the menu bar each window
// carries. The model's desktop is that area less what the model does not
// count (it reckons with one menu bar at the top of the screen and a
// title bar above each window's content).
struct ScreenRoom {
  QRect available{0, 0, 1024, 768};
  QMargins frame;
  int menuHeight = 0;

  // The model's global point (a content's top-left) as the place of its
  // frame on the screen.
  QPoint FramePlace(Platform::Point p) const {
    return available.topLeft() +
           QPoint(p.h, p.v - Platform::kMenuBarHeight - Platform::kTitleBarHeight);
  }
  // The largest window content (menu bar included) that fits.
  QSize MaxClient() const {
    return QSize(available.width() - frame.left() - frame.right(),
                 available.height() - frame.top() - frame.bottom());
  }
  // The model's global point of a content whose frame is at `at`.
  QPoint ModelPlace(QPoint at) const {
    QPoint p = at - available.topLeft();
    return QPoint(p.x(), p.y() + Platform::kMenuBarHeight + Platform::kTitleBarHeight);
  }
  // A frame of this size at `at`, moved as little as needed to lie inside
  // the available area (its top-left inside when it is larger).
  QPoint Inside(QPoint at, QSize frameSize) const {
    int x = std::min(at.x(), available.right() + 1 - frameSize.width());
    int y = std::min(at.y(), available.bottom() + 1 - frameSize.height());
    return QPoint(std::max(x, available.left()), std::max(y, available.top()));
  }
  // The model's desktop for this screen.
  Platform::Rect Desktop() const {
    int wd = available.width() - frame.left() - frame.right();
    int ht = available.height() - frame.top() - frame.bottom() - menuHeight +
             Platform::kMenuBarHeight + Platform::kTitleBarHeight;
    ht = std::min(ht, available.height());
    return {0, 0, int16_t(std::clamp(ht, 1, 32000)), int16_t(std::clamp(wd, 1, 32000))};
  }
};

// Where a new window opens: a maximised one at the place and size it
// takes when restored.
const Platform::Rect& OpeningRect(const Platform::Window& w) {
  return w.maximised && !Platform::EmptyRect(w.restored) ? w.restored : w.bounds;
}

// A platform window on the screen.
class Frame : public QMainWindow {
 public:
  explicit Frame(WindowID id) : id_(id) {
    content_ = new Content(id, this);
    setCentralWidget(content_);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    // The window itself has the keyboard, so that the menu bar gives it
    // back when it leaves its keyboard mode.
    setFocus();
    menuBar()->installEventFilter(this);
    shownAt_.start();
  }

  WindowID Id() const { return id_; }
  Content* ContentWidget() const { return content_; }
  // The menu model the window's bar shows.
  std::string menuSignature;

  // Makes the window match the model's title, size and place, inside the
  // screen's room. A new window opens where the model says unless another
  // window is already there; then it is cascaded from `cascade` (the last
  // window made), which it becomes.
  void Follow(const Platform::Window& w, const ScreenRoom& room, QPoint* cascade, bool crowded) {
    QString title = QString::fromStdString(w.title);
    if (windowTitle() != title) setWindowTitle(title);
    // A window that opens maximised is first shown at the place and size
    // it takes when restored, which the window system then keeps as its
    // normal ones, and maximised once it is there (MaximiseOncePlaced).
    const bool toRestored = !placed_ || maximiseOncePlaced_;
    const Platform::Rect& r = toRestored ? OpeningRect(w) : w.bounds;
    QSize size(r.right - r.left, r.bottom - r.top);
    // The menu bar comes after the window is made: the frame grows by it.
    int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    QSize client(size.width(), size.height() + menuHeight);
    QSize fits = client.boundedTo(room.MaxClient());
    bool roomChanged = room.available != room_.available || room.frame != room_.frame;
    // A maximised window has the size and place the window system gave
    // it, which the program has heard of as a resize and a move: the
    // model follows the frame, never the other way. So does one being
    // restored, until the window system's resize to the restored size has
    // come: the model's size is still the maximised one, which asked for
    // now would undo the restore.
    if (FollowsTheFrame()) {
      modelSize_ = size;
      menuHeight_ = menuHeight;
      modelPlace_ = QPoint(w.bounds.left, w.bounds.top);
      placed_ = true;
      room_ = room;
      content_->Take(w);
      return;
    }
    // A resize by the window system not yet reported (the user's, say)
    // is what the model is about to hear of: a refit to the room now
    // would undo it.
    const bool resizedByUser = pendingResize_ && !fitting_;
    if ((size != modelSize_ || menuHeight != menuHeight_ || roomChanged) && !resizedByUser) {
      modelSize_ = size;
      menuHeight_ = menuHeight;
      following_ = true;
      content_->setMinimumSize(0, 0);
      resize(fits);
      following_ = false;
      asked_ = fits;
      if (askedSizes_.size() >= kAskedSizesKept) askedSizes_.erase(askedSizes_.begin());
      askedSizes_.push_back(fits);
      StartSettling();
      // Too large for the screen: the owner hears of the smaller size as
      // of a resize by the user, and lays the window out for it.
      pendingResize_ = fitting_ = fits != client;
      if (pendingResize_) gesture_.start();
    }
    QPoint place(r.left, r.top);
    QSize frameSize = fits.grownBy(room.frame);
    if (!placed_) {
      placed_ = true;
      QPoint at = room.FramePlace({int16_t(place.y()), int16_t(place.x())});
      if (crowded && cascade) at = *cascade + QPoint(kCascadeStep, kCascadeStep);
      at = room.Inside(at, frameSize);
      if (cascade) *cascade = at;
      // Put elsewhere than the model said (cascaded, or moved onto the
      // screen): the model's window is where it shows, so that its owner
      // keeps that place and it opens there again, not one step further.
      QPoint shown = room.ModelPlace(at);
      if (shown != place && &r == &w.bounds) {
        Platform::MoveWindow(id_, int16_t(shown.x()), int16_t(shown.y()));
        place = shown;
      }
      MoveTo(at, place);
    } else if (place != modelPlace_ || roomChanged) {
      // The owner moved its window: the frame moves as far.
      MoveTo(room.Inside(pos() + (place - modelPlace_), frameSize), place);
    }
    room_ = room;
    content_->Take(w);
  }

  // Where this frame was put or moved to.
  QPoint Placed() const { return placedAt_; }

  // The window opens maximised: it is maximised once the window system
  // has put it where it goes when restored. Asked to map maximised at
  // once, a window manager (openbox) takes a place of its own for that.
  void MaximiseOncePlaced() { maximiseOncePlaced_ = true; }

  // Maximised (or full screen) by the window system.
  bool Maximised() const { return windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen); }

  // The frame's size and place are the window system's, which the model
  // follows: while maximised, and while being restored (the window system
  // has said the window is no longer maximised, but its resize to the
  // restored size has not come yet).
  bool FollowsTheFrame() const {
    return Maximised() || (restoring_ && restoringSince_.elapsed() < kRestoreMillis);
  }

  // Checks the geometry the frame asked for once the window is on the
  // screen and the window system's reports of it have rested: done when
  // the window has the size asked and its frame lies inside the screen's
  // room. Otherwise it asks again, a few times at most: the report of an
  // earlier request may have come after that of a later one (the toolkit
  // then holds the earlier size and takes a request for the later one as
  // already met), or the manager framed the window its own way, as it may
  // a window asked for before the size of the manager's frame was known.
  void Settle() {
    if (FollowsTheFrame()) {
      settling_ = false;
      askedSizes_.clear();
    }
    if (!settling_ || !isVisible() || !windowHandle() || !windowHandle()->isExposed() ||
        rest_.elapsed() < kGestureRestMillis)
      return;
    QRect outer = frameGeometry();
    QPoint inside = room_.Inside(outer.topLeft(), outer.size());
    if ((size() == asked_ && inside == outer.topLeft()) || settleTries_ >= kSettleTries) {
      settling_ = false;
      askedSizes_.clear();
      placedAt_ = pos();
      if (maximiseOncePlaced_) {
        maximiseOncePlaced_ = false;
        showMaximized();
      }
      return;
    }
    ++settleTries_;
    following_ = true;
    resize(asked_);
    move(inside);
    following_ = false;
    placedAt_ = inside;
    rest_.start();
  }

  // True at the moments when a window shown, in its first minutes,
  // should make sure the display has it mapped: its map request may lie
  // unanswered with a window manager that was starting (the window opened
  // at its stored size and place asks for nothing after the map that
  // would wake the manager), or a manager that took over the screen after
  // the window was mapped may have left it unmapped; neither need reach
  // the toolkit, which may count the window as on the screen.
  bool DueToCheckMapped() {
    if (!isVisible() || !windowHandle() || isMinimized()) return false;
    const qint64 shown = shownAt_.elapsed();
    if (shown > kMapAskForMillis || shown < nextMapAsk_) return false;
    nextMapAsk_ = shown + mapAskGap_;
    mapAskGap_ = std::min(2 * mapAskGap_, qint64(kMapAskMaxMillis));
    return true;
  }

  // The check of DueToCheckMapped found the window unmapped (and asked
  // for it to be mapped again), or mapped. Found unmapped a second time,
  // the map requests are going unanswered: the window is withdrawn (its
  // unmap and the notice a manager takes as a withdrawal) and mapped
  // anew, so that a manager holding a stale record of it (openbox that
  // started while the program did) forgets it and manages the window as
  // a new one.
  void StillUnmapped(bool unmapped) {
    if (!unmapped) {
      foundUnmapped_ = 0;
      return;
    }
    if (++foundUnmapped_ < kUnansweredMaps) return;
    foundUnmapped_ = 0;
    hide();
    show();
  }

  // Reports a resize or move of the window system that has come to rest.
  // None while a dialog is up: its items take the clicks then.
  void ReportGestures() {
    const Platform::Window* w = Platform::GetWindow(id_);
    if (!w || settling_) return;
    // The fit to the screen waits while the window is not in front: as
    // a click in its size box it would bring the window forward (over the
    // terminal that has just asked for a line, say).
    bool held = fitting_ && Platform::FrontWindow() != id_;
    // A move first: the place it gives the model is the one a resize's
    // gesture is reckoned from.
    if (pendingMove_ && gesture_.elapsed() >= kGestureRestMillis) {
      pendingMove_ = false;
      QPoint delta = pos() - placedAt_;
      if (!delta.isNull()) {
        // The window goes where the user or the window manager put it:
        // the model's window moves there, whatever its program is doing
        // (a run, a dialog), and its owner finds it there.
        placedAt_ = pos();
        modelPlace_ += delta;
        Platform::MoveWindow(id_, int16_t(modelPlace_.x()), int16_t(modelPlace_.y()));
      }
    }
    if (pendingResize_ && gesture_.elapsed() >= kGestureRestMillis && !held) {
      pendingResize_ = fitting_ = false;
      QSize s = content_->size();
      if (s != modelSize_) {
        Platform::Point from = Platform::GrowPoint(*w);
        Platform::Point to{int16_t(w->bounds.top + s.height()), int16_t(w->bounds.left + s.width())};
        PostGesture(from, to);
      }
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // F10 opens the first menu of the bar, as in any Linux program; the
    // arrow keys and letters then go to the menus.
    if (e->key() == Qt::Key_F10 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      OpenFirstMenu();
      return;
    }
    // Ctrl+Q quits as the window system's quit does: through the quit
    // event, which stays queued while the program is busy (starting up,
    // typesetting) and is served when that work ends. As a key it would be
    // taken by the polling of that work and dropped, the menus being off.
    if (QtEvents::IsQuitKey(*e)) {
      if (!e->isAutoRepeat())
        Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
      return;
    }
    for (const Platform::EventRecord& ev : QtEvents::KeyRecords(*e)) Platform::PostEvent(ev);
  }

  // A menu closed with Esc leaves the menu bar holding the keyboard, and
  // the bar takes every Esc after it for itself: a key that reaches the
  // bar while none of its menus is open goes to the window, which takes
  // the keyboard back (Esc then interrupts a run, whatever was pressed
  // before). Only the keys that move along a highlighted bar stay there.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != menuBar() || e->type() != QEvent::KeyPress || QApplication::activePopupWidget())
      return QMainWindow::eventFilter(watched, e);
    auto* key = static_cast<QKeyEvent*>(e);
    if (menuBar()->activeAction() && IsBarKey(*key)) return false;
    setFocus(Qt::OtherFocusReason);
    keyPressEvent(key);
    return true;
  }

  // Tab is a key of the application, not a move of the keyboard focus.
  bool focusNextPrevChild(bool) override { return false; }

  // The window system's close request: the terminal's quits the program
  // through its quit event; another window's is a click in its close box.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (const Platform::Window* w = Platform::GetWindow(id_)) {
      if (w->closeQuits) {
        Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
        return;
      }
      Platform::Point p = Platform::GoAwayPoint(*w);
      PostGesture(p, p);
    }
  }

  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    rest_.start();
    EndRestoring();
    if (following_) return;
    if (settling_) {
      // A size asked for before: the window system catching up. Any
      // other is the user's (or the manager's own), which the program
      // hears of and which ends the settling.
      if (std::find(askedSizes_.begin(), askedSizes_.end(), e->size()) != askedSizes_.end()) return;
      settling_ = false;
      askedSizes_.clear();
    }
    pendingResize_ = true;
    fitting_ = false;
    gesture_.start();
  }

  void moveEvent(QMoveEvent* e) override {
    QMainWindow::moveEvent(e);
    rest_.start();
    // The window system's move of a window being restored puts it back
    // where it was, which the model already is (BackToRestoredPlace).
    const bool restoreMove = restoreMoveToCome_ && restoringSince_.elapsed() < kRestoreMillis;
    restoreMoveToCome_ = false;
    EndRestoring();
    if (following_ || settling_ || restoreMove || shownAt_.elapsed() < kPlacementMillis) {
      placedAt_ = pos();
      return;
    }
    pendingMove_ = true;
    gesture_.start();
  }

  void changeEvent(QEvent* e) override {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
      // Restored: the window system's resize to the restored size comes
      // after (or came before) this news. The frame waits for it while it
      // still has the maximised geometry.
      auto old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
      bool wasMaximised = old & (Qt::WindowMaximized | Qt::WindowFullScreen);
      if (wasMaximised && !Maximised()) {
        restoringSince_.start();
        restoring_ = geometry() == maximisedAt_;
        BackToRestoredPlace(geometry().topLeft() == maximisedAt_.topLeft());
      }
      NoteMaximised();
    }
    if (Maximised()) maximisedAt_ = geometry();
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
      bool first = !everActive_;
      everActive_ = true;
      if (Platform::FrontWindow() != id_) {
        // A window's first activation, and any in its first moments, are
        // the window system's answer to its showing (a window manager
        // gives new windows the keyboard), which may come after the model
        // has put another window in front: METAFONT's screen opened just
        // before the terminal asks for a line. The model's front window
        // stays. A later one is a person bringing the window forward: a
        // click in its title.
        if (first || shownAt_.elapsed() < kManagedMillis) {
          frontToReassert = true;
        } else if (const Platform::Window* w = Platform::GetWindow(id_)) {
          Platform::Point p = Platform::DragPoint(*w);
          PostGesture(p, p);
        }
      }
    }
  }

 private:
  // The first menu of the bar, open with its first item that can be
  // chosen highlighted: Return then chooses it, the arrows move on.
  void OpenFirstMenu() {
    QAction* first = menuBar()->actions().value(0);
    if (!first) return;
    menuBar()->setActiveAction(first);
    QMenu* menu = first->menu();
    if (!menu) return;
    if (!menu->isVisible()) menu->popup(menuBar()->mapToGlobal(menuBar()->actionGeometry(first).bottomLeft()));
    for (QAction* item : menu->actions())
      if (item->isEnabled() && !item->isSeparator() && item->isVisible()) {
        menu->setActiveAction(item);
        break;
      }
  }

  // The keys that move along the menu bar and open its menus.
  static bool IsBarKey(const QKeyEvent& e) {
    switch (e.key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        return (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
      default:
        return false;
    }
  }

  void PostGesture(Platform::Point from, Platform::Point to) {
    Platform::EventRecord down;
    down.what = Platform::mouseDown;
    down.message = uint32_t(id_);
    down.where = from;
    Platform::PostEvent(down);
    Platform::SetMouse(to, false);
    Platform::EventRecord up = down;
    up.what = Platform::mouseUp;
    up.where = to;
    Platform::PostEvent(up);
  }

  void MoveTo(QPoint at, QPoint modelPlace) {
    modelPlace_ = modelPlace;
    following_ = true;
    move(at);
    following_ = false;
    placedAt_ = at;
    pendingMove_ = false;
    StartSettling();
  }

  // The model hears whether the window is maximised, and the rectangle
  // it had before: the window's resize and move to the maximised
  // geometry reach the model only once they have rested, so its bounds
  // are still the earlier ones when the state changes.
  void NoteMaximised() {
    Platform::Window* w = Platform::GetWindow(id_);
    if (!w || w->maximised == Maximised()) return;
    w->maximised = Maximised();
    if (w->maximised) w->restored = w->bounds;
  }

  // Restored by the window system, the window goes back to the place it
  // had before it was maximised: the model's window goes back to its
  // rectangle from then at once (its size follows when the window
  // system's resize is reported). The frame's moves while maximised,
  // and the restore's own, are not moves of the window: reckoned from the
  // maximised place they would put the model off by the difference
  // between that place and where the model stood meanwhile (a window
  // opened maximised stands at the full desktop's corner in its model).
  // `moveToCome`: the frame is still at its maximised place, the restore's
  // move is yet to come.
  void BackToRestoredPlace(bool moveToCome) {
    const Platform::Window* w = Platform::GetWindow(id_);
    if (!w || !w->maximised || Platform::EmptyRect(w->restored)) return;
    Platform::MoveWindow(id_, w->restored.left, w->restored.top);
    modelPlace_ = QPoint(w->restored.left, w->restored.top);
    placedAt_ = pos();
    pendingMove_ = false;
    restoreMoveToCome_ = moveToCome;
  }

  // The window system's resize or move of a window being restored has
  // come: from now on the frame follows the model again.
  void EndRestoring() {
    if (Maximised()) maximisedAt_ = geometry();
    if (restoring_ && geometry() != maximisedAt_) restoring_ = false;
  }

  // Until the window system has shown the geometry asked for, the moves
  // it reports are the manager placing the window and the sizes asked for
  // before are reports catching up, neither the user's doing.
  void StartSettling() {
    settling_ = true;
    settleTries_ = 0;
    rest_.start();
  }

  WindowID id_;
  Content* content_;
  QSize modelSize_{-1, -1};
  int menuHeight_ = 0;
  QPoint modelPlace_;  // the model's place of the content when last followed
  QPoint placedAt_;    // the frame's place on the screen
  bool placed_ = false;
  ScreenRoom room_;    // the room it was last fitted into
  bool following_ = false;
  bool pendingResize_ = false, pendingMove_ = false;
  bool everActive_ = false;  // made active by the window system at least once
  qint64 nextMapAsk_ = kMapAskMillis;  // when, after it was shown, it next asks to be mapped
  qint64 mapAskGap_ = kMapAskMillis;   // and how long after that the ask after it
  int foundUnmapped_ = 0;  // checks in a row that found it unmapped
  bool fitting_ = false;  // the pending resize is the fit to the screen, not a person's
  QSize asked_;  // the size last asked for (menu bar and content)
  std::vector<QSize> askedSizes_;  // asked for while settling, the last one latest
  bool settling_ = false;
  int settleTries_ = 0;
  QRect maximisedAt_;  // the geometry the window system last gave it maximised
  bool restoring_ = false;
  bool restoreMoveToCome_ = false;  // the window system's move of a restore is yet to come
  bool maximiseOncePlaced_ = false;
  QElapsedTimer restoringSince_;
  QElapsedTimer gesture_, shownAt_;
  QElapsedTimer rest_;  // since the window system last reported a resize or move, or one was asked for
};

Qt::CursorShape ShapeOf(Platform::CursorKind c) {
  switch (c) {
    case Platform::CursorKind::IBeam:
      return Qt::IBeamCursor;
    case Platform::CursorKind::Watch:
      return Qt::WaitCursor;
    case Platform::CursorKind::Cross:
      return Qt::CrossCursor;
    case Platform::CursorKind::Link:
      return Qt::PointingHandCursor;
    case Platform::CursorKind::Arrow:
      break;
  }
  return Qt::ArrowCursor;
}

// A menu title of the bar has an item that can be chosen now.
bool AnyChoice(const QAction& title) {
  if (!title.isEnabled() || !title.menu()) return false;
  for (const QAction* item : title.menu()->actions())
    if (item->isEnabled() && !item->isSeparator()) return true;
  return false;
}

// A file name made of a window's title.
QString GrabName(const QString& title, WindowID id) {
  QString name;
  for (QChar c : title) name += c.isLetterOrNumber() ? c : QChar('_');
  return name.isEmpty() ? QString::number(id) : name;
}

// Writes each window's picture to the folder in KX_GRAB_DIR, for tests
// and bug reports: "<title>.png" the content as the platform drew it,
// "<title>-window.png" with its menu bar, "<title>-menus.txt" the menu
// bar's titles and "<title>-menus-off.txt" those with nothing to choose, "<title>-frame.txt" where its frame lies,
// "dialog-<id>.png" an open dialog and "dialog-<id>.txt" where its items
// are, "menu-open.txt" the items of a menu open now, and then an empty
// "done".
void WriteGrabs(const std::map<WindowID, std::unique_ptr<Frame>>& frames,
                QtDialogs::DialogWindow* dialog) {
  const char* dir = std::getenv("KX_GRAB_DIR");
  if (!dir || !*dir) return;
  QString folder = QString::fromLocal8Bit(dir) + "/";
  for (const auto& [id, frame] : frames) {
    if (!frame->isVisible()) continue;
    QString name = GrabName(frame->windowTitle(), id);
    frame->ContentWidget()->grab().save(folder + name + ".png");
    frame->grab().save(folder + name + "-window.png");
    // Where it lies on the screen, "x y width height": its frame, then
    // what is inside the frame (the menu bar and the content), then the
    // content's rectangle in the program's model, which a test waits on
    // to know that the program has heard of a move or a resize.
    QFile place(folder + name + "-frame.txt");
    const Platform::Window* w = Platform::GetWindow(id);
    QRect model = w ? QRect(w->bounds.left, w->bounds.top, w->bounds.right - w->bounds.left,
                            w->bounds.bottom - w->bounds.top)
                    : QRect();
    if (place.open(QIODevice::WriteOnly))
      for (QRect r : {frame->frameGeometry(), frame->geometry(), model})
        place.write(QString("%1 %2 %3 %4\n").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8());
    // The titles its menu bar shows, one a line, and of those the ones
    // with no item to choose now (while the program is busy, say).
    QFile menus(folder + name + "-menus.txt"), off(folder + name + "-menus-off.txt");
    if (menus.open(QIODevice::WriteOnly) && off.open(QIODevice::WriteOnly))
      for (QAction* title : frame->menuBar()->actions())
        if (title->isVisible()) {
          QByteArray line = (QtMenus::WithoutMnemonic(title->text()) + "\n").toUtf8();
          menus.write(line);
          if (!AnyChoice(*title)) off.write(line);
        }
  }
  if (dialog && dialog->isVisible()) {
    dialog->grab().save(folder + QString("dialog-%1.png").arg(dialog->Id()));
    // Where its items are: "N x y width height" in the dialog, one a line.
    // And what they say (texts, buttons, fields), one a line.
    QFile items(folder + QString("dialog-%1.txt").arg(dialog->Id()));
    QFile texts(folder + QString("dialog-%1-text.txt").arg(dialog->Id()));
    if (items.open(QIODevice::WriteOnly) && texts.open(QIODevice::WriteOnly))
      for (int n = 1; n <= dialog->ItemCount(); ++n)
        if (QWidget* w = dialog->ItemWidget(n); w && w->isVisible()) {
          QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
          items.write(QString("%1 %2 %3 %4 %5\n").arg(n).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8());
          QString said = qobject_cast<QLabel*>(w)             ? qobject_cast<QLabel*>(w)->text()
                         : qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text()
                         : qobject_cast<QLineEdit*>(w)       ? qobject_cast<QLineEdit*>(w)->text()
                                                             : QString();
          if (!said.isEmpty()) texts.write((said + "\n").toUtf8());
        }
  }
  // A menu open now (its items, one a line): a test waits for it before
  // it types the keys that choose an item.
  if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->isVisible())
    if (QFile open(folder + "menu-open.txt"); open.open(QIODevice::WriteOnly))
      if (auto* menu = qobject_cast<QMenu*>(popup))
        for (QAction* a : menu->actions()) open.write((QtMenus::WithoutMnemonic(a->text()) + "\n").toUtf8());
  QFile done(folder + "done");
  if (done.open(QIODevice::WriteOnly)) done.close();
}

// While a modal dialog of the frontend runs, the program does not ask
// for events: a document that another start of the program hands over
// would wait unanswered. The dialog's own event loop takes it into the
// queue instead, telling the sender that it opens once the dialog is
// closed.
class ModalScope {
 public:
  ModalScope() {
    Platform::SetInModalDialog(true);
    int fd = Platform::EventSocketDescriptor();
    if (fd < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { Platform::PollEventSocket(); });
  }
  ~ModalScope() { Platform::SetInModalDialog(false); }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

// A pop-up menu of the platform's menu: each item's number as its data,
// the item `marked` ticked.
std::unique_ptr<QMenu> MakePopUp(const Platform::Menu& menu, int marked) {
  auto popup = std::make_unique<QMenu>();
  for (size_t k = 0; k < menu.items.size(); ++k) {
    QAction* a = popup->addAction(QString::fromStdString(Platform::MacRomanToUTF8(menu.items[k].text)));
    a->setData(int(k + 1));
    a->setEnabled(menu.items[k].enabled);
    if (int(k + 1) == marked) {
      a->setCheckable(true);
      a->setChecked(true);
    }
  }
  return popup;
}

class Desktop : public Platform::Frontend {
 public:
  Desktop() {
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged,
                     [this](Qt::ApplicationState s) { StateChanged(s); });
    {
      // The menu bar's height before any window has one. Measuring it
      // fills the toolkit's font database from the font configuration that
      // was read meanwhile.
      Platform::AwaitFontConfiguration();
      QMenuBar probe;
      probe.addMenu("File");
      room_.menuHeight = probe.sizeHint().height();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      room_.available = screen->availableGeometry();
      FollowScreen();
      // A screen of another size: the windows hear of it through update
      // events, so that a window left off the desktop can come back.
      QObject::connect(screen, &QScreen::availableGeometryChanged, [this](const QRect& g) {
        room_.available = g;
        FollowScreen();
      });
    }
    struct sigaction sa {};
    sa.sa_handler = OnGrabSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                     [this] { clipboardRead_ = false; });
  }

  void Pump(uint32_t sleep) override {
    Sync(false);
    QElapsedTimer waited;
    waited.start();
    size_t before = Platform::QueuedEvents();
    int limit = int(sleep) * kMillisPerTick;
    do {
      if (limit > 0 && Platform::QueuedEvents() == before) {
        int left = std::max(1, limit - int(waited.elapsed()));
        QTimer::singleShot(std::min(left, kSyncMillis), [] {});
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      } else {
        QApplication::processEvents(QEventLoop::AllEvents);
      }
      Sync(false);
    } while (limit > 0 && Platform::QueuedEvents() == before && waited.elapsed() < limit);
  }

  void SupplyLine() override {}
  void SupplyCommand() override {}

  uint16_t HeldModifiers() override {
    return QtEvents::Modifiers(QGuiApplication::queryKeyboardModifiers() & ~Qt::KeypadModifier);
  }

  void AnswerDialog(Platform::Dialog& d) override {
    Sync(true);
    if (!dialog_ || dialog_->Id() != d.id || dialogFor_ != &d) {
      // A dialog answered again after one it opened has ended (a View
      // dialog after its Warning) takes up its own window again, which
      // the other's stood over.
      while (!under_.empty() && dialog_ && dialogFor_ != &d && underFor_.back() == &d) {
        CloseDialog();
        dialog_ = std::move(under_.back());
        dialogFor_ = underFor_.back();
        under_.pop_back();
        underFor_.pop_back();
      }
    }
    if (!dialog_ || dialog_->Id() != d.id || dialogFor_ != &d) {
      // One opened while another runs stands over it; the other stays.
      if (dialog_) {
        under_.push_back(std::move(dialog_));
        underFor_.push_back(dialogFor_);
      }
      dialog_ = std::make_unique<QtDialogs::DialogWindow>(d, FrontFrame());
      dialogFor_ = &d;
      dialog_->show();
      dialog_->raise();
      dialog_->activateWindow();
    } else {
      dialog_->Sync(d);
      if (!dialog_->isVisible()) dialog_->show();
    }
    dialog_->ClearHit();
    ModalScope modal;
    while (dialog_->Hit() == 0) {
      QTimer::singleShot(kSyncMillis, [] {});  // wakes the wait for a grab request
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      Sync(false);
    }
    int hit = dialog_->Hit();
    dialog_->WriteBack(d);
    if (hit == QtDialogs::DialogWindow::kKeyHit) {
      // A key for the dialog's filter, which edits the fields itself.
      Platform::PostKey(dialog_->Key());
      return;
    }
    // A close box that stands for an item (an alert's OK) hits it.
    if (hit < 0 && dialog_->ClosedByBox() && d.closeItem >= 1 && d.closeItem <= d.ItemCount()) hit = d.closeItem;
    if (hit < 0) {
      // Dismissed with Esc or its close box: the dialog's filter decides
      // what a cancel means. The window stays until the dialog ends
      // (DialogEnded): a dialog with no cancel goes on as it was.
      Platform::PostKey(Platform::kEscapeChar);
      return;
    }
    Platform::EventRecord ev;
    ev.what = Platform::mouseDown;
    ev.message = uint32_t(hit);
    Platform::PostEvent(ev);
  }

  Platform::FileDialogReply AnswerFileDialog(const Platform::FileDialogRequest& r) override {
    Sync(true);
    ModalScope modal;
    Platform::FileDialogReply reply = QtDialogs::RunFileDialog(r, FrontFrame());
    FrontAgain();
    return reply;
  }

  bool AnswerPrintDialog(Platform::PrintDialogRequest& r) override {
    Sync(true);
    ModalScope modal;
    bool ok = QtDialogs::RunPrintDialog(r, FrontFrame());
    FrontAgain();
    return ok;
  }

  bool AnswerPageSetup(Platform::PageFormat& f) override {
    Sync(true);
    ModalScope modal;
    bool ok = QtDialogs::RunPageSetup(f, FrontFrame());
    FrontAgain();
    return ok;
  }

  void TerminalText(std::string_view, bool) override {}

  bool PutClipboardText(std::string_view text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(Platform::MacRomanToUTF8(text)));
    return true;
  }

  void PutSelectionText(std::string_view text) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
      clipboard->setText(QString::fromStdString(Platform::MacRomanToUTF8(text)), QClipboard::Selection);
  }

  // Read once after each change: asking another program for its text
  // costs a round trip to the window system.
  std::optional<std::string> SystemClipboardText() override {
    if (!clipboardRead_) {
      clipboard_ = QGuiApplication::clipboard()->text().toStdString();
      clipboardRead_ = true;
    }
    return clipboard_;
  }
  int PopUpMenu(const Platform::Menu& menu, Platform::Point where, int marked) override {
    Sync(true);
    std::unique_ptr<QMenu> popup = MakePopUp(menu, marked);
    // The model's global point belongs to the window whose content holds
    // it (the front window when none does, as for a menu wider than what
    // it stands over at a window's edge): where that content is on the
    // screen.
    QPoint at(where.h, where.v);
    const Platform::Window* owner = nullptr;
    QWidget* content = nullptr;
    for (const auto& [id, frame] : frames_) {
      const Platform::Window* w = Platform::GetWindow(id);
      if (w && (Platform::PtInRect(where, w->bounds) || (!owner && id == Platform::FrontWindow()))) {
        owner = w, content = frame->ContentWidget();
        if (Platform::PtInRect(where, w->bounds)) break;
      }
    }
    if (owner) at = content->mapToGlobal(QPoint(where.h - owner->bounds.left, where.v - owner->bounds.top));
    QAction* chosen = popup->exec(at);
    // The button was released over the menu: the platform's mouse is up.
    Platform::SetMouse(Platform::MousePosition(), false);
    return chosen ? chosen->data().toInt() : 0;
  }

  Platform::Point PopUpMenuSize(const Platform::Menu& menu, int marked) override {
    QSize size = MakePopUp(menu, marked)->sizeHint();
    return {int16_t(std::min(size.height(), 32000)), int16_t(std::min(size.width(), 32000))};
  }

  void Beep() override { QApplication::beep(); }
  bool QuitsAfterDocuments() const override { return false; }
  bool WaitsForUserPrograms() const override { return false; }

  // Other programs' windows are known only on X11, through the window
  // manager; this program's own front window can always be raised.
  bool BringProcessToFront(int pid) override {
    bool asked = OnX11() && X11Activation::ActivateProcess(pid);
    if (pid != getpid()) return asked;
    FrontAgain();
    Sync(true);
    return true;
  }
  // The front window (or any shown one) is marked until the program is
  // active again: the toolkit sets the window's demands-attention state,
  // which the window manager shows and clears on activation.
  void AskForAttention() override {
    Sync(true);
    QWidget* marked = nullptr;
    auto front = frames_.find(Platform::FrontWindow());
    if (front != frames_.end() && front->second->isVisible()) marked = front->second.get();
    for (auto it = frames_.begin(); !marked && it != frames_.end(); ++it)
      if (it->second->isVisible()) marked = it->second.get();
    if (marked) QApplication::alert(marked, 0);
  }
  std::optional<bool> ProcessInFront(int pid) override {
    if (pid == getpid()) return active_;
    if (!OnX11()) return std::nullopt;
    std::optional<int> active = X11Activation::ActiveProcess();
    if (!active) return std::nullopt;
    return *active == pid;
  }

 private:
  static bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

  void StateChanged(Qt::ApplicationState s) {
    bool active = s == Qt::ApplicationActive;
    if (active == active_) return;
    active_ = active;
    Platform::PostOsEvent(active);
  }

  // The model's desktop from the screen's room; the windows hear of a
  // change through update events, so that one left off the desktop can
  // come back.
  void FollowScreen() {
    Platform::Rect desk = room_.Desktop();
    if (desk == Platform::DesktopBounds()) return;
    Platform::SetDesktopBounds(desk);
    for (Platform::WindowID id : Platform::WindowOrder()) Platform::InvalWindow(id);
  }

  // The window manager's frame, learnt from the windows it has framed. A
  // window not yet on the screen (exposed) has no frame yet, whatever the
  // manager will put round it, and one with none teaches nothing either:
  // with no manager there is none to learn, and a window the manager left
  // bare says nothing of the others.
  void LearnFrame(const Frame& frame) {
    // A maximised window's frame (a manager may leave off its borders)
    // says nothing of the others', nor does one being restored, which
    // may still have it.
    if (!frame.isVisible() || !frame.windowHandle() || !frame.windowHandle()->isExposed() ||
        frame.FollowsTheFrame())
      return;
    QRect outer = frame.frameGeometry(), inner = frame.geometry();
    QMargins m(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
               outer.bottom() - inner.bottom());
    bool framed = !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
    QMargins learnt = framed ? m : room_.frame;
    int menu = frame.menuBar()->sizeHint().height();
    if (learnt == room_.frame && menu == room_.menuHeight) return;
    room_.frame = learnt;
    room_.menuHeight = menu;
    FollowScreen();
  }

  QWidget* FrontFrame() {
    auto it = frames_.find(Platform::FrontWindow());
    return it == frames_.end() ? nullptr : it->second.get();
  }

  // The dialog's window closes; a dialog it stood over is in front again.
  void DialogEnded(const Platform::Dialog& d) override {
    if (!dialog_ || dialogFor_ != &d) return;
    CloseDialog();
    if (under_.empty()) return;
    dialog_ = std::move(under_.back());
    dialogFor_ = underFor_.back();
    under_.pop_back();
    underFor_.pop_back();
  }

  void CloseDialog() {
    if (!dialog_) return;
    dialog_->hide();
    dialog_.release()->deleteLater();
    dialogFor_ = nullptr;
    FrontAgain();
  }

  // A dialog of ours has closed: the front window takes the keyboard back
  // at the next update. With no window manager nobody else gives it back
  // (the keyboard stays with the vanished dialog, so typing goes nowhere),
  // and a manager may have handed it to another program's window.
  void FrontAgain() { shownFront_ = 0; }

  // Brings the screen up to date with the model: windows made, closed,
  // retitled, resized and repainted; the menu bar; the front window; the
  // cursor. At most every kSyncMillis unless forced or a window is new.
  void Sync(bool force) {
    // Windows closed are deleted here, once the toolkit is done with
    // their events: the program never runs the toolkit's own event loop,
    // whose turns would do it, and every closed dialog stayed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (grabRequested) {
      grabRequested = 0;
      Sync(true);
      WriteGrabs(frames_, dialog_.get());
    }
    // At once when the model has a window the screen has not (the
    // program's first among them), otherwise at the pace.
    if (!force && !WindowToMake() && sinceSync_.isValid() && sinceSync_.elapsed() < kSyncMillis)
      return;
    sinceSync_.start();
    const auto& order = Platform::WindowOrder();
    for (auto it = frames_.begin(); it != frames_.end();) {
      if (!Platform::GetWindow(it->first)) {
        it->second->hide();
        it->second.release()->deleteLater();
        it = frames_.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<WindowID> made;
    for (WindowID id : order) {
      auto& frame = frames_[id];
      if (!frame) {
        frame = std::make_unique<Frame>(id);
        made.push_back(id);
      }
    }
    // The menu bars before the sizes, which make room for them.
    SyncMenuBars();
    // Back to front, so that new windows stack as the model says.
    bool shown = false;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Platform::Window* w = Platform::GetWindow(*it);
      if (!w) continue;
      Frame& frame = *frames_[*it];
      if (w->draw) w->draw(*w);
      bool isNew = std::find(made.begin(), made.end(), *it) != made.end();
      frame.Follow(*w, room_, isNew ? &cascade_ : nullptr, isNew && Crowded(frame, *w));
      shown |= w->visible && (isNew || !frame.isVisible());
      if (isNew && w->maximised) frame.MaximiseOncePlaced();
      if (w->visible != frame.isVisible()) frame.setVisible(w->visible);
      frame.Settle();
      if (OnX11() && frame.DueToCheckMapped()) frame.StillUnmapped(X11Activation::MapIfUnmapped(uint32_t(frame.winId())));
      if (!dialog_) frame.ReportGestures();
      LearnFrame(frame);
    }
    // A window shown now opens on top of the others, though the model may
    // have put another one in front since it was made (METAFONT's screen
    // opened by a run that then stops at its error prompt): the front
    // window is raised and takes the keyboard again.
    if (shown || frontToReassert) shownFront_ = 0;
    frontToReassert = false;
    WindowID front = Platform::FrontWindow();
    if (front != shownFront_) {
      shownFront_ = front;
      auto it = frames_.find(front);
      if (it != frames_.end() && it->second->isVisible()) {
        it->second->raise();
        it->second->activateWindow();
      }
    }
    RaiseThoseThatStayInFront();
    Platform::CursorKind c = Platform::ShownCursor();
    if (c != cursor_) {
      cursor_ = c;
      for (auto& [id, frame] : frames_) frame->ContentWidget()->setCursor(ShapeOf(c));
    }
  }

  // Raised at every update, unless a dialog stands over them: a window
  // that another program maps meanwhile (the font application's
  // terminal) opens over them, without a window manager or with one.
  void RaiseThoseThatStayInFront() {
    if (dialog_) return;
    for (auto& [id, frame] : frames_) {
      const Platform::Window* w = Platform::GetWindow(id);
      if (w && w->staysInFront && frame->isVisible()) frame->raise();
    }
  }

  bool WindowToMake() const {
    for (WindowID id : Platform::WindowOrder())
      if (!frames_.count(id)) return true;
    return false;
  }

  // Every window carries the program's menu bar, built from the model.
  void SyncMenuBars() {
    if (QApplication::activePopupWidget()) return;  // a menu is open: wait
    std::string sig = QtMenus::Signature(Platform::MenuBar());
    for (auto& [id, frame] : frames_) {
      if (frame->menuSignature == sig) continue;
      frame->menuSignature = sig;
      frame->menuBar()->setNativeMenuBar(false);
      QtMenus::Build(*frame->menuBar(), Platform::MenuBar(), QApplication::applicationName());
    }
  }

  // Another visible window stands where this new one would open.
  bool Crowded(const Frame& frame, const Platform::Window& w) const {
    const Platform::Rect& r = OpeningRect(w);
    QPoint at = room_.Inside(room_.FramePlace({r.top, r.left}), frame.frameGeometry().size());
    for (const auto& [id, other] : frames_)
      if (other.get() != &frame && other->isVisible() &&
          (other->Placed() - at).manhattanLength() < 2 * kCascadeStep)
        return true;
    return false;
  }

  std::map<WindowID, std::unique_ptr<Frame>> frames_;
  std::unique_ptr<QtDialogs::DialogWindow> dialog_;
  const Platform::Dialog* dialogFor_ = nullptr;
  // Dialogs that another one, opened while they ran, stands over.
  std::vector<std::unique_ptr<QtDialogs::DialogWindow>> under_;
  std::vector<const Platform::Dialog*> underFor_;
  WindowID shownFront_ = 0;
  ScreenRoom room_;
  QPoint cascade_;  // where the last window made was put
  Platform::CursorKind cursor_ = Platform::CursorKind::Arrow;
  bool active_ = true;
  QElapsedTimer sinceSync_;
  std::string clipboard_;
  bool clipboardRead_ = false;
};

// The window system's colour dialog, 16-bit components in and out.
bool PickColour(const Platform::RGBColor& in, Platform::RGBColor& out) {
  ModalScope modal;
  QColor chosen = QColorDialog::getColor(QColor::fromRgba64(in.red, in.green, in.blue), nullptr);
  if (!chosen.isValid()) return false;
  QRgba64 c = chosen.rgba64();
  out = {c.red(), c.green(), c.blue()};
  return true;
}

// argc must outlive the application object.
int savedArgc = 0;

// Linux's X servers also listen on an abstract socket of the same name,
// which the toolkit tries first: a server whose socket file was removed
// (another server that had the display number before it takes the file
// with it when it ends) still takes connections there.
bool AbstractSocketListens(const std::string& path) {
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.size() + 1 > sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + 1, path.data(), path.size());  // a leading 0 byte: abstract
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  bool listens = connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
  close(fd);
  return listens;
}

bool LocalX11Reachable(const std::string& display) {
  // ":N", ":N.S" and "unix:N" are served on a local socket.
  size_t colon = display.find(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;  // a remote display: try it
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  std::string path = "/tmp/.X11-unix/X" + number;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 || AbstractSocketListens(path);
}

}  // namespace

bool DisplayAvailable() {
  // The toolkit's offscreen platform draws in memory and needs no server.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strcmp(platform, "offscreen") == 0) return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string socket = wayland[0] == '/' ? wayland : std::string(runtime ? runtime : "") + "/" + wayland;
    struct stat st {};
    if (stat(socket.c_str(), &st) == 0) return true;
  }
  const char* x11 = std::getenv("DISPLAY");
  return x11 && *x11 && LocalX11Reachable(x11);
}

bool Start(int& argc, char** argv) {
  if (!DisplayAvailable()) return false;
  savedArgc = argc;
  // Every window carries the program's own menu bar (never the desktop's
  // global one): saying so before the first menu bar is made spares the
  // toolkit asking the session bus for a global menu service (which, with
  // no session bus, tries to start one).
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  new QApplication(savedArgc, argv);  // lives as long as the program
  argc = savedArgc;                   // Qt takes its own options out
  if (argc > 0) QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
  // The screen's resolution is what the desktop says a logical inch is
  // (its font DPI setting): a page at its actual size then matches a ruler
  // held to the screen. The console keeps the default of 72.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    Platform::SetScreenResolution(int16_t(std::lround(screen->logicalDotsPerInchX())));
    Platform::SetScreenPixelRatio(screen->devicePixelRatio());
  }
  Platform::SetProgramFrontend(Frontend());
  Platform::SetColorPicker(PickColour);
  // A copied application folder's desktop entries name this folder once
  // a program has run from it; so do the user's installed entries once
  // the folder they named has been moved.
  if (Platform::ApplicationFolderIsReal()) DesktopEntry::FollowAll(Platform::ApplicationFolder());
  return true;
}

Platform::Frontend& Frontend() {
  static Desktop* desktop = new Desktop;
  return *desktop;
}

}  // namespace DesktopFrontend

// The module's entry, found by name by the program that loads it.
extern "C" __attribute__((visibility("default"))) bool KxDesktopStart(int& argc, char** argv) {
  return DesktopFrontend::Start(argc, argv);
}
