#include "platform/desktop/DesktopFrontend.h"

#include <sys/stat.h>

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
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Frontend.h"
#include "platform/MacRoman.h"
#include "platform/System.h"
#include "platform/Windows.h"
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
// Lines scrolled by one notch of the mouse wheel.
constexpr int kWheelLines = 3;
constexpr int kWheelNotch = 120;
constexpr uint8_t kUpArrow = 30, kDownArrow = 31;

volatile std::sig_atomic_t grabRequested = 0;
void OnGrabSignal(int) { grabRequested = 1; }

// The rows of an image as Qt's 32-bit RGB layout: a 32-bit image's rows
// as they are, other depths converted pixel by pixel.
std::vector<uint8_t> RGB32Rows(const Platform::Image& img, size_t& rowBytes) {
  if (img.depth() == 32) {
    rowBytes = img.rowBytes();
    const uint8_t* first = img.Row(0);
    return std::vector<uint8_t>(first, first + rowBytes * size_t(img.height()));
  }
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
class Content : public QWidget {
 public:
  Content(WindowID id, QWidget* parent) : QWidget(parent), id_(id) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
  }

  // Takes the window's image; true when it differs from the one shown.
  // The picture painted is a copy, so that the program may go on drawing
  // (or resize the image) while the window system repaints.
  bool Take(const Platform::Window& w) {
    const Platform::Image& img = w.image;
    if (img.empty()) {
      if (image_.isNull()) return false;
      image_ = QImage();
      shown_.clear();
      update();
      return true;
    }
    bool sameSize = img.width() == image_.width() && img.height() == image_.height();
    if (img.depth() == 32 && sameSize && shown_.size() == img.rowBytes() * size_t(img.height()) &&
        std::memcmp(shown_.data(), img.Row(0), shown_.size()) == 0)
      return false;
    size_t rowBytes = 0;
    std::vector<uint8_t> rows = RGB32Rows(img, rowBytes);
    if (sameSize && rows == shown_) return false;
    shown_ = std::move(rows);
    image_ = QImage(shown_.data(), img.width(), img.height(), qsizetype(rowBytes), QImage::Format_RGB32);
    update();
    return true;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!image_.isNull()) p.drawImage(0, 0, image_);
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

  // The wheel scrolls as the arrow keys do.
  void wheelEvent(QWheelEvent* e) override {
    wheel_ += e->angleDelta().y();
    while (std::abs(wheel_) >= kWheelNotch) {
      uint8_t key = wheel_ > 0 ? kUpArrow : kDownArrow;
      for (int i = 0; i < kWheelLines; ++i) Platform::PostKey(key);
      wheel_ += wheel_ > 0 ? -kWheelNotch : kWheelNotch;
    }
  }

 private:
  WindowID id_;
  QImage image_;  // over shown_
  std::vector<uint8_t> shown_;
  int wheel_ = 0;
};

// A platform window on the screen.
class Frame : public QMainWindow {
 public:
  explicit Frame(WindowID id) : id_(id) {
    content_ = new Content(id, this);
    setCentralWidget(content_);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    shownAt_.start();
  }

  WindowID Id() const { return id_; }
  Content* ContentWidget() const { return content_; }

  // Makes the window match the model's title, size and place.
  void Follow(const Platform::Window& w) {
    QString title = QString::fromStdString(w.title);
    if (windowTitle() != title) setWindowTitle(title);
    QSize size(w.bounds.right - w.bounds.left, w.bounds.bottom - w.bounds.top);
    // The menu bar comes after the window is made: the frame grows by it.
    int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    if (size != modelSize_ || menuHeight != menuHeight_) {
      modelSize_ = size;
      menuHeight_ = menuHeight;
      following_ = true;
      content_->setMinimumSize(0, 0);
      resize(size.width(), size.height() + menuHeight);
      following_ = false;
      pendingResize_ = false;
    }
    QPoint place(w.bounds.left, w.bounds.top);
    if (place != modelPlace_) {
      modelPlace_ = place;
      following_ = true;
      move(place);
      following_ = false;
      pendingMove_ = false;
    }
    content_->Take(w);
  }

  // Reports a resize or move of the window system that has come to rest.
  void ReportGestures() {
    const Platform::Window* w = Platform::GetWindow(id_);
    if (!w) return;
    if (pendingResize_ && gesture_.elapsed() >= kGestureRestMillis) {
      pendingResize_ = false;
      QSize s = content_->size();
      if (s != modelSize_) {
        Platform::Point from = Platform::GrowPoint(*w);
        Platform::Point to{int16_t(w->bounds.top + s.height()), int16_t(w->bounds.left + s.width())};
        PostGesture(from, to);
      }
    }
    if (pendingMove_ && gesture_.elapsed() >= kGestureRestMillis) {
      pendingMove_ = false;
      QPoint delta = pos() - modelPlace_;
      if (!delta.isNull()) {
        Platform::Point from = Platform::DragPoint(*w);
        Platform::Point to{int16_t(from.v + delta.y()), int16_t(from.h + delta.x())};
        PostGesture(from, to);
      }
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    Platform::EventRecord ev;
    if (QtEvents::KeyRecord(*e, ev)) Platform::PostEvent(ev);
  }

  // Tab is a key of the application, not a move of the keyboard focus.
  bool focusNextPrevChild(bool) override { return false; }

  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (const Platform::Window* w = Platform::GetWindow(id_)) {
      Platform::Point p = Platform::GoAwayPoint(*w);
      PostGesture(p, p);
    }
  }

  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    if (following_) return;
    pendingResize_ = true;
    gesture_.start();
  }

  void moveEvent(QMoveEvent* e) override {
    QMainWindow::moveEvent(e);
    if (following_ || shownAt_.elapsed() < kPlacementMillis) {
      modelPlace_ = pos();
      return;
    }
    pendingMove_ = true;
    gesture_.start();
  }

  void changeEvent(QEvent* e) override {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
      // The model decides the zoomed size.
      setWindowState(windowState() & ~Qt::WindowMaximized);
      if (const Platform::Window* w = Platform::GetWindow(id_)) {
        Platform::Point p = Platform::ZoomPoint(*w);
        PostGesture(p, p);
      }
    }
    if (e->type() == QEvent::ActivationChange && isActiveWindow() &&
        Platform::FrontWindow() != id_) {
      // Brought to the front by the window system: a click in its title.
      if (const Platform::Window* w = Platform::GetWindow(id_)) {
        Platform::Point p = Platform::DragPoint(*w);
        PostGesture(p, p);
      }
    }
  }

 private:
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

  WindowID id_;
  Content* content_;
  QSize modelSize_{-1, -1};
  int menuHeight_ = 0;
  QPoint modelPlace_{-100000, -100000};
  bool following_ = false;
  bool pendingResize_ = false, pendingMove_ = false;
  QElapsedTimer gesture_, shownAt_;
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

// A file name made of a window's title.
QString GrabName(const QString& title, WindowID id) {
  QString name;
  for (QChar c : title) name += c.isLetterOrNumber() ? c : QChar('_');
  return name.isEmpty() ? QString::number(id) : name;
}

// Writes each window's picture to the folder in KX_GRAB_DIR, for tests
// and bug reports: "<title>.png" the content as the platform drew it,
// "<title>-window.png" with its menu bar, "<title>-menus.txt" the menu
// bar's titles, "dialog-<id>.png" an open
// dialog, and then an empty "done".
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
    // The titles its menu bar shows, one a line.
    QFile menus(folder + name + "-menus.txt");
    if (menus.open(QIODevice::WriteOnly))
      for (QAction* title : frame->menuBar()->actions())
        if (title->isVisible()) menus.write((title->text() + "\n").toUtf8());
  }
  if (dialog && dialog->isVisible())
    dialog->grab().save(folder + QString("dialog-%1.png").arg(dialog->Id()));
  QFile done(folder + "done");
  if (done.open(QIODevice::WriteOnly)) done.close();
}

// The desktop's bounds from the screen's available area.
void FollowScreen(const QRect& g) {
  Platform::SetDesktopBounds({0, 0, int16_t(std::min(g.height(), 32000)), int16_t(std::min(g.width(), 32000))});
}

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
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      FollowScreen(screen->availableGeometry());
      // A screen of another size: the windows hear of it through update
      // events, so that a window left off the desktop can come back.
      QObject::connect(screen, &QScreen::availableGeometryChanged, [](const QRect& g) {
        FollowScreen(g);
        for (Platform::WindowID id : Platform::WindowOrder()) Platform::InvalWindow(id);
      });
    }
    struct sigaction sa {};
    sa.sa_handler = OnGrabSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                     [this] { clipboardRead_ = false; });
    sinceSync_.start();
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

  void AnswerDialog(Platform::Dialog& d) override {
    Sync(true);
    if (!dialog_ || dialog_->Id() != d.id || dialogFor_ != &d) {
      dialog_ = std::make_unique<QtDialogs::DialogWindow>(d, FrontFrame());
      dialogFor_ = &d;
      dialog_->show();
      dialog_->raise();
      dialog_->activateWindow();
    } else {
      dialog_->Sync(d);
    }
    dialog_->ClearHit();
    while (dialog_->Hit() == 0) {
      QTimer::singleShot(kSyncMillis, [] {});  // wakes the wait for a grab request
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      Sync(false);
    }
    int hit = dialog_->Hit();
    dialog_->WriteBack(d);
    if (hit < 0) {
      // Dismissed with Esc or its close box: the dialog's filter decides
      // what a cancel means.
      CloseDialog();
      Platform::PostKey(Platform::kEscapeChar);
      return;
    }
    if (d.Item(hit).kind == Platform::ItemKind::Button) CloseDialog();
    Platform::EventRecord ev;
    ev.what = Platform::mouseDown;
    ev.message = uint32_t(hit);
    Platform::PostEvent(ev);
  }

  Platform::FileDialogReply AnswerFileDialog(const Platform::FileDialogRequest& r) override {
    Sync(true);
    return QtDialogs::RunFileDialog(r, FrontFrame());
  }

  bool AnswerPrintDialog(Platform::PrintDialogRequest& r) override {
    Sync(true);
    return QtDialogs::RunPrintDialog(r, FrontFrame());
  }

  bool AnswerPageSetup(Platform::PageFormat& f) override {
    Sync(true);
    return QtDialogs::RunPageSetup(f, FrontFrame());
  }

  void TerminalText(std::string_view, bool) override {}

  bool PutClipboardText(std::string_view text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(Platform::MacRomanToUTF8(text)));
    return true;
  }

  // Read once after each change: asking another program for its text
  // costs a round trip to the window system.
  std::optional<std::string> SystemClipboardText() override {
    if (!clipboardRead_) {
      clipboard_ = Platform::UTF8ToMacRoman(QGuiApplication::clipboard()->text().toStdString());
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

 private:
  void StateChanged(Qt::ApplicationState s) {
    bool active = s == Qt::ApplicationActive;
    if (active == active_) return;
    active_ = active;
    Platform::PostOsEvent(active);
  }

  QWidget* FrontFrame() {
    auto it = frames_.find(Platform::FrontWindow());
    return it == frames_.end() ? nullptr : it->second.get();
  }

  void CloseDialog() {
    if (!dialog_) return;
    dialog_->hide();
    dialog_.release()->deleteLater();
    dialogFor_ = nullptr;
  }

  // Brings the screen up to date with the model: windows made, closed,
  // retitled, resized and repainted; the menu bar; the front window; the
  // cursor. At most every kSyncMillis unless forced.
  void Sync(bool force) {
    if (grabRequested) {
      grabRequested = 0;
      Sync(true);
      WriteGrabs(frames_, dialog_.get());
    }
    if (!force && sinceSync_.elapsed() < kSyncMillis) return;
    sinceSync_.restart();
    const auto& order = Platform::WindowOrder();
    for (auto it = frames_.begin(); it != frames_.end();) {
      if (!Platform::GetWindow(it->first)) {
        if (menuOwner_ == it->first) menuOwner_ = 0;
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
    // The menu bar before the sizes, which make room for it.
    SyncMenuBar();
    // Back to front, so that new windows stack as the model says.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Platform::Window* w = Platform::GetWindow(*it);
      if (!w) continue;
      Frame& frame = *frames_[*it];
      if (w->draw) w->draw(*w);
      frame.Follow(*w);
      bool isNew = std::find(made.begin(), made.end(), *it) != made.end();
      if (w->visible != frame.isVisible()) frame.setVisible(w->visible);
      if (isNew && w->visible) frame.show();
      frame.ReportGestures();
    }
    WindowID front = Platform::FrontWindow();
    if (front != shownFront_) {
      shownFront_ = front;
      auto it = frames_.find(front);
      if (it != frames_.end() && it->second->isVisible()) {
        it->second->raise();
        it->second->activateWindow();
      }
    }
    Platform::CursorKind c = Platform::ShownCursor();
    if (c != cursor_) {
      cursor_ = c;
      for (auto& [id, frame] : frames_) frame->ContentWidget()->setCursor(ShapeOf(c));
    }
  }

  // The menu bar lives in the program's first window (the terminal).
  void SyncMenuBar() {
    if (QApplication::activePopupWidget()) return;  // a menu is open: wait
    WindowID owner = frames_.empty() ? 0 : frames_.begin()->first;
    std::string sig = QtMenus::Signature(Platform::MenuBar());
    if (owner == menuOwner_ && sig == menuSignature_) return;
    if (owner != menuOwner_) {
      if (auto it = frames_.find(menuOwner_); it != frames_.end()) it->second->setMenuBar(nullptr);
      menuOwner_ = owner;
    }
    menuSignature_ = sig;
    auto it = frames_.find(owner);
    if (it == frames_.end()) return;
    it->second->menuBar()->setNativeMenuBar(false);
    QtMenus::Build(*it->second->menuBar(), Platform::MenuBar(), QApplication::applicationName());
  }

  std::map<WindowID, std::unique_ptr<Frame>> frames_;
  std::unique_ptr<QtDialogs::DialogWindow> dialog_;
  const Platform::Dialog* dialogFor_ = nullptr;
  WindowID menuOwner_ = 0;
  WindowID shownFront_ = 0;
  std::string menuSignature_;
  Platform::CursorKind cursor_ = Platform::CursorKind::Arrow;
  bool active_ = true;
  QElapsedTimer sinceSync_;
  std::string clipboard_;
  bool clipboardRead_ = false;
};

// The window system's colour dialog, 16-bit components in and out.
bool PickColour(const Platform::RGBColor& in, Platform::RGBColor& out) {
  QColor chosen = QColorDialog::getColor(QColor::fromRgba64(in.red, in.green, in.blue), nullptr);
  if (!chosen.isValid()) return false;
  QRgba64 c = chosen.rgba64();
  out = {c.red(), c.green(), c.blue()};
  return true;
}

// argc must outlive the application object.
int savedArgc = 0;

bool LocalX11Reachable(const std::string& display) {
  // ":N", ":N.S" and "unix:N" are served on a local socket.
  size_t colon = display.find(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;  // a remote display: try it
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  struct stat st {};
  return stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

}  // namespace

bool DisplayAvailable() {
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
  new QApplication(savedArgc, argv);  // lives as long as the program
  argc = savedArgc;                   // Qt takes its own options out
  if (argc > 0) QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
  Platform::SetProgramFrontend(Frontend());
  Platform::SetColorPicker(PickColour);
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
