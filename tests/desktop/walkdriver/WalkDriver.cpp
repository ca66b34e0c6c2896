// A random walk through the desktop frontend, from inside the program:
// loaded with LD_PRELOAD into a program on Qt's offscreen platform, it
// starts with the program's application object and, on a timer, does one
// thing a person might: a menu item of the front window, a key, a click
// in a window's content (where the links and the strip are), a window
// closed; in a dialog a button, a field's text, a check box, a choice,
// Esc; in a file dialog a document, a name that is not there, Cancel.
// KX_WALK_SEED and KX_WALK_STEPS say which walk and how long; each step
// is written to standard error as "walk-step N: WHAT", so that the walker
// outside sees the program turn its event loop, and after the last step
// the program is asked to quit.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Time between steps: the program turns its event loop while it works,
// so steps come during runs as well as between them.
constexpr int kStepMillis = 120;
// The area of the View window's first page where the walk's documents put
// their links, which most clicks aim at.
constexpr int kLinkAreaWidth = 260, kLinkAreaHeight = 260;
// Of the clicks that miss it, some go to the window's lowest and highest
// rows, where the strip's buttons are.
constexpr int kEdgeRows = 30;

const char* const kDocuments[] = {"doc.tex",  "bad.tex",   "links.dvi", "other.dvi", "fonts.dvi",
                                  "cut.dvi",  "damaged.dvi", "page.ps", "notes.txt", "walk.mf",
                                  "bad.mf",   "walk.pl",   "walk.afm", "nothere.tex", "sub"};
const char* const kTexts[] = {"", "1", "2", "0", "-1", "99999", "abc", "3-1", "-2", "links.dvi", "x x"};

struct Walk {
  std::mt19937 rng;
  int steps = 0;
  int done = 0;
  int quitTries = 0;
};

Walk* walk = nullptr;

int Pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(walk->rng); }
bool Chance(int percent) { return Pick(100) < percent; }

void Say(const QString& what) {
  std::fprintf(stderr, "walk-step %d: %s\n", walk->done, what.toLocal8Bit().constData());
  std::fflush(stderr);
}

template <typename T>
std::vector<T*> Visible(QWidget* in) {
  std::vector<T*> found;
  for (T* w : in->findChildren<T*>())
    if (w->isVisible() && w->isEnabled()) found.push_back(w);
  return found;
}

QDialog* OpenDialog() {
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) return modal;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

QMainWindow* FrontWindow() {
  if (auto* w = qobject_cast<QMainWindow*>(QApplication::activeWindow())) return w;
  std::vector<QMainWindow*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMainWindow*>(w); m && m->isVisible()) shown.push_back(m);
  return shown.empty() ? nullptr : shown[size_t(Pick(int(shown.size())))];
}

void Key(QWidget* to, int key, Qt::KeyboardModifiers mods, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(to, &press);
  QCoreApplication::sendEvent(to, &release);
}

// Gives one of the dialog's ranged items (scroll bars, number fields) a
// value within its range; false when it has none.
template <typename T>
bool SetInRange(QDialog* d, const char* what) {
  auto ranged = Visible<T>(d);
  if (ranged.empty()) return false;
  T* item = ranged[size_t(Pick(int(ranged.size())))];
  int value = item->minimum() + Pick(item->maximum() - item->minimum() + 1);
  Say(QString("dialog: %1 %2").arg(what).arg(value));
  item->setValue(value);
  return true;
}

void FileDialogStep(QFileDialog* d) {
  if (Chance(25)) {
    Say("file dialog: Cancel");
    d->reject();
    return;
  }
  QString name = kDocuments[Pick(int(std::size(kDocuments)))];
  Say("file dialog: " + name);
  // The documents are in the program's current folder; the dialog opens
  // in a folder of its own.
  // The name is typed into the dialog's name field and sent with
  // Return, as a person types it.
  QString path = QDir::current().absoluteFilePath(name);
  if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) {
    edit->setText(path);
    Key(edit, Qt::Key_Return, Qt::NoModifier, "\r");
  } else {
    d->selectFile(path);
    static_cast<QDialog*>(d)->accept();
  }
}

void DialogStep(QDialog* d) {
  if (auto* f = qobject_cast<QFileDialog*>(d)) return FileDialogStep(f);
  switch (Pick(6)) {
    case 0: {
      Say("dialog: Esc");
      Key(d, Qt::Key_Escape, Qt::NoModifier, QString());
      return;
    }
    case 1:
      if (auto fields = Visible<QLineEdit>(d); !fields.empty()) {
        QString text = kTexts[Pick(int(std::size(kTexts)))];
        Say("dialog: field text \"" + text + "\"");
        fields[size_t(Pick(int(fields.size())))]->setText(text);
        return;
      }
      break;
    case 2:
      if (auto boxes = Visible<QComboBox>(d); !boxes.empty()) {
        QComboBox* box = boxes[size_t(Pick(int(boxes.size())))];
        int index = Pick(box->count());
        Say(QString("dialog: choice %1").arg(index));
        box->setCurrentIndex(index);
        return;
      }
      break;
    case 3:
      if (SetInRange<QAbstractSlider>(d, "scroll bar") || SetInRange<QSpinBox>(d, "number")) return;
      break;
    default:
      break;
  }
  auto buttons = Visible<QAbstractButton>(d);
  if (buttons.empty()) {
    Say("dialog: closed");
    d->close();
    return;
  }
  QAbstractButton* b = buttons[size_t(Pick(int(buttons.size())))];
  Say("dialog: button \"" + b->text() + "\"");
  b->click();
}

// An item's text as the menu model has it: without its mnemonic's "&"
// and its command key.
QString Plain(const QAction* a) {
  QString text = a->text();
  text.remove('&');
  return text.section('\t', 0, 0);
}

void Actions(QMenu* menu, std::vector<QAction*>& into) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isEnabled()) continue;
    if (a->menu())
      Actions(a->menu(), into);
    else
      into.push_back(a);
  }
}

void MenuStep(QMainWindow* w) {
  std::vector<QAction*> actions;
  for (QAction* top : w->menuBar()->actions())
    if (top->menu() && top->isEnabled()) Actions(top->menu(), actions);
  // Quit would end the walk early: the walk quits at its end. (A quit
  // asked twice while a run waits, then Esc, leaves the program hanging:
  // a fault known and left out of the walk until it is mended.)
  actions.erase(std::remove_if(actions.begin(), actions.end(), [](QAction* a) { return Plain(a) == "Quit"; }),
                actions.end());
  if (actions.empty()) {
    Say("menus: none enabled");
    return;
  }
  QAction* a = actions[size_t(Pick(int(actions.size())))];
  Say("menu: " + Plain(a));
  a->trigger();
}

// A line typed and sent with Return, as a terminal prompt of TeX or
// METAFONT (or a tool's question) wants one.
void LineStep(QMainWindow* w) {
  static const char* const lines[] = {"", "x", "q", "s", "r", "h", "1", "\\end", "\\bye", "end",
                                      "doc.tex", "walk.mf", "i\\relax", "e", "?"};
  QString line = lines[Pick(int(std::size(lines)))];
  Say("line: \"" + line + "\"");
  for (QChar c : line) Key(w, c.toUpper().unicode(), Qt::NoModifier, QString(c));
  Key(w, Qt::Key_Return, Qt::NoModifier, "\r");
}

void KeyStep(QMainWindow* w) {
  struct K {
    int key;
    const char* text;
    const char* name;
  };
  static const K keys[] = {{Qt::Key_Left, "", "Left"},         {Qt::Key_Right, "", "Right"},
                           {Qt::Key_Up, "", "Up"},             {Qt::Key_Down, "", "Down"},
                           {Qt::Key_PageUp, "", "PageUp"},     {Qt::Key_PageDown, "", "PageDown"},
                           {Qt::Key_Home, "", "Home"},         {Qt::Key_End, "", "End"},
                           {Qt::Key_Return, "\r", "Return"},   {Qt::Key_Escape, "\x1b", "Esc"},
                           {Qt::Key_Space, " ", "Space"},      {Qt::Key_Backspace, "\b", "Backspace"},
                           {Qt::Key_Tab, "\t", "Tab"},         {Qt::Key_Plus, "+", "+"},
                           {Qt::Key_Minus, "-", "-"},          {Qt::Key_G, "g", "g"},
                           {Qt::Key_N, "n", "n"},              {Qt::Key_B, "b", "b"},
                           {Qt::Key_H, "h", "h"},              {Qt::Key_E, "e", "e"},
                           {Qt::Key_2, "2", "2"},              {Qt::Key_X, "x", "x"}};
  const K& k = keys[Pick(int(std::size(keys)))];
  if (Chance(30)) return LineStep(w);
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  QString name = k.name;
  if (Chance(20)) {
    // A command key: Ctrl with a letter (Ctrl+Q stays out: it quits).
    static const char letters[] = "bdefgiknorstw[]+-.";
    char c = letters[Pick(int(sizeof letters - 1))];
    mods = Qt::ControlModifier;
    Say(QString("key: Ctrl+%1").arg(c));
    Key(w, QChar(c).toUpper().unicode(), mods, QString(QChar(c)));
    return;
  }
  Say("key: " + name);
  Key(w, k.key, mods, k.text);
}

void ClickStep(QMainWindow* w) {
  QWidget* content = w->centralWidget();
  if (!content || content->width() <= 0 || content->height() <= 0) return;
  int x, y;
  if (Chance(60)) {
    x = Pick(std::min(kLinkAreaWidth, content->width()));
    y = Pick(std::min(kLinkAreaHeight, content->height()));
  } else if (Chance(50)) {
    x = Pick(content->width());
    int edge = std::min(kEdgeRows, content->height());
    y = Chance(50) ? Pick(edge) : content->height() - 1 - Pick(edge);
  } else {
    x = Pick(content->width());
    y = Pick(content->height());
  }
  Qt::KeyboardModifiers mods = Chance(15) ? Qt::MetaModifier : Chance(10) ? Qt::ShiftModifier : Qt::NoModifier;
  Say(QString("click: %1 at %2,%3%4").arg(w->windowTitle()).arg(x).arg(y).arg(mods == Qt::NoModifier ? "" : " with a modifier"));
  QPointF at(x, y);
  QPointF global = content->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, mods);
  QCoreApplication::sendEvent(content, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, mods);
  QCoreApplication::sendEvent(content, &release);
}

void WindowStep(QMainWindow* w) {
  // Closing the terminal (the window named as the program) quits, which
  // the walk leaves to its end.
  bool terminal = w->windowTitle() == QCoreApplication::applicationName();
  if (!terminal && Chance(50)) {
    Say("window: close " + w->windowTitle());
    w->close();
  } else {
    int wd = 200 + Pick(800), ht = 150 + Pick(700);
    Say(QString("window: resize %1 to %2x%3").arg(w->windowTitle()).arg(wd).arg(ht));
    w->resize(wd, ht);
  }
}

void Quit() {
  Say("quit");
  if (QMainWindow* w = FrontWindow())
    for (QAction* top : w->menuBar()->actions())
      if (top->menu())
        for (QAction* a : top->menu()->actions())
          if (Plain(a) == "Quit" && a->isEnabled()) {
            a->trigger();
            return;
          }
  if (QWidget* w = QApplication::activeWindow())
    Key(w, Qt::Key_Q, Qt::ControlModifier, "q");
}

void Step() {
  if (QApplication::activePopupWidget()) {
    Say("popup: Esc");
    QApplication::activePopupWidget()->close();
    return;
  }
  if (walk->done >= walk->steps) {
    // Dialogs that come up while quitting are dismissed too.
    if (QDialog* d = OpenDialog()) return DialogStep(d);
    // Work still running is cancelled first (Esc), a prompt waiting for a
    // line gets one, then the program is asked to quit, again now and
    // then while it finishes.
    int tick = walk->quitTries++;
    if (tick % 10 != 0) return;
    QMainWindow* w = FrontWindow();
    if (w && tick < 30) {
      Say(tick < 20 ? "quitting: Esc" : "quitting: a line \"x\"");
      if (tick < 20) {
        Key(w, Qt::Key_Escape, Qt::NoModifier, "\x1b");
      } else {
        Key(w, Qt::Key_X, Qt::NoModifier, "x");
        Key(w, Qt::Key_Return, Qt::NoModifier, "\r");
      }
      return;
    }
    if (tick % 50 == 30) Quit();
    return;
  }
  ++walk->done;
  if (QDialog* d = OpenDialog()) return DialogStep(d);
  QMainWindow* w = FrontWindow();
  if (!w) {
    Say("no window");
    return;
  }
  int r = Pick(100);
  if (r < 40)
    MenuStep(w);
  else if (r < 65)
    KeyStep(w);
  else if (r < 95)
    ClickStep(w);
  else
    WindowStep(w);
}

void Start() {
  const char* seed = std::getenv("KX_WALK_SEED");
  const char* steps = std::getenv("KX_WALK_STEPS");
  if (!seed || !steps) return;
  walk = new Walk;
  std::string text = seed;
  std::seed_seq seq(text.begin(), text.end());
  walk->rng.seed(seq);
  walk->steps = std::atoi(steps);
  auto* timer = new QTimer(QCoreApplication::instance());
  // A step that opens a dialog waits in the dialog's loop, where the
  // timer goes on: the next steps answer the dialog. The toolkit does not
  // fire a timer again while its own handler runs, so each step runs from
  // a one-shot timer of its own, after the handler has returned.
  QObject::connect(timer, &QTimer::timeout, [] { QTimer::singleShot(0, QCoreApplication::instance(), [] { Step(); }); });
  timer->start(kStepMillis);
}

// The driver (and the sanitizer's runtime before it) is loaded through
// LD_PRELOAD: as soon as it is loaded it takes that out of the
// environment, so that the programs the walked program starts (a
// browser for a link, an editor, tth, Ghostscript) start clean instead
// of loading the driver too and waiting on it for ever.
__attribute__((constructor)) void LeaveTheEnvironment() { unsetenv("LD_PRELOAD"); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
