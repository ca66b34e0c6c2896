#include "platform/desktop/QtDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "platform/MacRoman.h"

namespace QtDialogs {

namespace {

using Platform::ItemKind;

QString Text(const std::string& macRoman) {
  return QString::fromStdString(Platform::MacRomanToUTF8(macRoman));
}

std::string MacRoman(const QString& s) { return s.toStdString(); }

constexpr int kTextWidth = 360;
// What a title bar needs besides the title: its icon and buttons.
constexpr int kTitleBarRoom = 160;
constexpr int kBarWidth = 240;
// Boxes of a group stand side by side up to this many, else in columns.
constexpr size_t kBoxesInALine = 3;
constexpr size_t kBoxColumns = 2;
// The size a file dialog opens at, when the screen has room for it.
constexpr int kFileDialogWidth = 900, kFileDialogHeight = 560;

bool IsBox(ItemKind k) { return k == ItemKind::CheckBox || k == ItemKind::RadioButton; }

// A button's place in the platform's order of a dialog's buttons.
QDialogButtonBox::ButtonRole RoleOf(const Platform::Dialog& d, int n) {
  const std::string& t = d.Item(n).title;
  if (t == "Cancel") return QDialogButtonBox::RejectRole;
  if (t == "No") return QDialogButtonBox::NoRole;
  if (t == "Don't Save" || t == "Don\xD5t Save") return QDialogButtonBox::DestructiveRole;
  if (t == "Yes") return QDialogButtonBox::YesRole;
  if (n == d.defaultItem || n == 1) return QDialogButtonBox::AcceptRole;
  return QDialogButtonBox::ActionRole;
}

// The rows a dialog is read in: the numbered rows in order, then each
// unnumbered item alone; buttons and items not shown belong to none.
std::vector<std::vector<int>> Rows(const Platform::Dialog& d, const std::vector<QWidget*>& widgets) {
  std::map<int, std::vector<int>> numbered;
  std::vector<std::vector<int>> rows;
  for (int n = 1; n <= d.ItemCount(); ++n) {
    const Platform::DialogItem& item = d.Item(n);
    if (item.kind == ItemKind::Button || !widgets[size_t(n - 1)] || item.row < 0) continue;
    if (item.row > 0)
      numbered[item.row].push_back(n);
    else
      rows.push_back({n});
  }
  std::vector<std::vector<int>> ordered;
  for (auto& [row, items] : numbered) {
    // The label of a row (a text ending in a colon) stands first.
    auto label = std::find_if(items.begin(), items.end(), [&d](int n) {
      const Platform::DialogItem& item = d.Item(n);
      return item.kind == ItemKind::StaticText && !item.title.empty() && item.title.back() == ':';
    });
    if (label != items.end()) std::rotate(items.begin(), label, label + 1);
    ordered.push_back(items);
  }
  ordered.insert(ordered.end(), rows.begin(), rows.end());
  return ordered;
}

}  // namespace

namespace {

// Return and Enter answer a dialog when pressed, not while held: a key
// the window system repeats would otherwise answer every dialog that the
// answer brings up (a Warning over the View dialog, the View dialog
// again, the Warning again, ...). A repeated press is marked so by the
// toolkit, or comes at the very moment of the release before it (the
// toolkit loses the mark when that release went to a dialog that has
// closed since). Watches every key of the program; holds back only the
// presses meant for a dialog.
class HeldReturnFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* k = static_cast<const QKeyEvent*>(event);
    if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
    if (event->type() == QEvent::KeyRelease) {
      lastRelease_ = k->timestamp();
      return false;
    }
    const bool forDialog =
        watched->isWidgetType() && dynamic_cast<DialogWindow*>(static_cast<QWidget*>(watched)->window());
    return forDialog && (k->isAutoRepeat() || k->timestamp() == lastRelease_);
  }

 private:
  quint64 lastRelease_ = ~quint64(0);
};

}  // namespace

QWidget* DialogWindow::MakeItem(const Platform::Dialog& d, int n) {
  const Platform::DialogItem& item = d.Item(n);
  auto hit = [this, n] { hit_ = n; };
  switch (item.kind) {
    case ItemKind::Button: {
      auto* b = new QPushButton(Text(item.title), this);
      b->setAutoDefault(false);
      connect(b, &QPushButton::clicked, this, hit);
      return b;
    }
    case ItemKind::StaticText: {
      auto* l = new QLabel(Text(item.title), this);
      l->setTextFormat(Qt::PlainText);
      return l;
    }
    case ItemKind::EditText: {
      auto* e = new QLineEdit(Text(item.title), this);
      if (item.reportsEdits) connect(e, &QLineEdit::textEdited, this, hit);
      if (d.keysToFilter) e->installEventFilter(this);
      return e;
    }
    case ItemKind::CheckBox: {
      auto* c = new QCheckBox(Text(item.title), this);
      // The application sets the value after the hit, as the toolbox's
      // check boxes did.
      connect(c, &QCheckBox::clicked, this, hit);
      return c;
    }
    case ItemKind::RadioButton: {
      auto* r = new QRadioButton(Text(item.title), this);
      r->setAutoExclusive(false);
      connect(r, &QRadioButton::clicked, this, hit);
      return r;
    }
    case ItemKind::PopUp: {
      auto* c = new QComboBox(this);
      for (const auto& choice : item.choices) c->addItem(Text(choice));
      connect(c, &QComboBox::activated, this, hit);
      return c;
    }
    case ItemKind::ScrollBar: {
      auto* s = new QScrollBar(Qt::Horizontal, this);
      s->setPageStep(1);  // a dialog's bar steps by one in its page parts too
      s->setMinimumWidth(kBarWidth);
      connect(s, &QScrollBar::sliderReleased, this, hit);
      connect(s, &QScrollBar::actionTriggered, this, [this, n](int action) {
        if (action != QAbstractSlider::SliderMove) hit_ = n;
      });
      return s;
    }
    case ItemKind::UserItem:
      // A user item that names what a click on it does (as the colour
      // swatches of the terminal's colour dialog) is a button; one
      // without a title is drawn by its application alone.
      if (!item.title.empty()) {
        auto* b = new QPushButton(Text(item.title), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, hit);
        return b;
      }
      // One with a picture shows it (Sync puts it in).
      if (item.picture) return new QLabel(this);
      return nullptr;
  }
  return nullptr;
}

// Lays the items out as a person reads a dialog: a row for each row of
// items, a label in the first column beside what it names, check boxes
// and radio buttons of a row as a group (side by side, or in columns when
// there are many), notes across the whole
// width; the buttons in the platform's order at the bottom right. The
// keyboard goes through the items in that order.
DialogWindow::DialogWindow(const Platform::Dialog& d, QWidget* parent)
    : QDialog(parent), id_(d.id) {
  setModal(true);
  setWindowTitle(d.title.empty() ? QApplication::applicationName() : Text(d.title));
  for (int n = 1; n <= d.ItemCount(); ++n) widgets_.push_back(MakeItem(d, n));
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  outer->addLayout(grid);
  std::vector<std::vector<int>> rows = Rows(d, widgets_);
  bool labelled = false;
  for (const auto& row : rows)
    labelled |= row.size() > 1 && d.Item(row.front()).kind == ItemKind::StaticText;
  std::vector<QWidget*> reading;
  int r = 0;
  for (const auto& row : rows) {
    size_t first = row.size() > 1 && d.Item(row.front()).kind == ItemKind::StaticText ? 1 : 0;
    size_t count = row.size() - first;
    bool boxes = true;
    for (size_t k = first; k < row.size(); ++k) boxes &= IsBox(d.Item(row[k]).kind);
    // A group of boxes: a few side by side, more in two columns.
    bool group = boxes && count > 1;
    size_t columns = !group ? count : count <= kBoxesInALine ? count : kBoxColumns;
    bool tall = group && count > columns;
    // A label stands level with a field, at the top of a group of boxes.
    if (first == 1)
      grid->addWidget(widgets_[size_t(row.front() - 1)], r, 0,
                      Qt::AlignLeft | (tall ? Qt::AlignTop : Qt::AlignVCenter));
    auto* rest = new QGridLayout;
    int column = 0;
    for (size_t k = first; k < row.size(); ++k) {
      QWidget* w = widgets_[size_t(row[k] - 1)];
      const Platform::DialogItem& item = d.Item(row[k]);
      if (group) {
        size_t at = k - first;
        rest->addWidget(w, int(at / columns), int(at % columns));
        reading.push_back(w);
        continue;
      }
      if (item.kind == ItemKind::PopUp && !item.title.empty())
        rest->addWidget(new QLabel(Text(item.title), this), 0, column++);
      if (item.kind == ItemKind::StaticText && row.size() == 1) {
        // A note: wrapped to the dialog's width.
        auto* l = static_cast<QLabel*>(w);
        l->setWordWrap(true);
        l->setMinimumWidth(kTextWidth);
      }
      // Bars and fields take the room; a pop-up is as wide as its items.
      bool stretches = item.kind == ItemKind::ScrollBar || item.kind == ItemKind::EditText;
      if (stretches) rest->setColumnStretch(column, 1);
      rest->addWidget(w, 0, column++);
      reading.push_back(w);
    }
    // A row with nothing that stretches keeps to the left.
    int end = group ? int(columns) : column;
    bool stretched = false;
    for (int c = 0; c < end; ++c) stretched |= rest->columnStretch(c) > 0;
    if (!stretched) rest->setColumnStretch(end, 1);
    bool note = row.size() == 1 && d.Item(row.front()).kind == ItemKind::StaticText;
    if (first == 1 || (labelled && !note))
      grid->addLayout(rest, r, 1);
    else
      grid->addLayout(rest, r, 0, 1, 2);
    ++r;
  }
  for (int n = 1; n <= d.ItemCount(); ++n)
    if (d.Item(n).row < 0 && widgets_[size_t(n - 1)]) widgets_[size_t(n - 1)]->hide();
  // The buttons.
  auto* box = new QDialogButtonBox(this);
  for (int n = 1; n <= d.ItemCount(); ++n)
    if (d.Item(n).kind == ItemKind::Button)
      box->addButton(static_cast<QPushButton*>(widgets_[size_t(n - 1)]), RoleOf(d, n));
  outer->addStretch(1);
  outer->addWidget(box);
  for (QAbstractButton* b : box->buttons()) reading.push_back(b);
  for (size_t k = 1; k < reading.size(); ++k) setTabOrder(reading[k - 1], reading[k]);
  if (d.contentColor) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QRgb(*d.contentColor)));
    setPalette(pal);
    setAutoFillBackground(true);
  }
  static HeldReturnFilter* heldReturn = nullptr;
  if (!heldReturn) {
    heldReturn = new HeldReturnFilter(qApp);
    qApp->installEventFilter(heldReturn);
  }
  // Wide enough for its title beside the window manager's buttons.
  setMinimumWidth(std::max(minimumSizeHint().width(),
                           fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarRoom));
  Sync(d);
}

void DialogWindow::Sync(const Platform::Dialog& d) {
  for (int n = 1; n <= d.ItemCount() && size_t(n) <= widgets_.size(); ++n) {
    const Platform::DialogItem& item = d.Item(n);
    QWidget* w = widgets_[size_t(n - 1)];
    if (!w) continue;
    // A static text that reports no hits still reads as text, and a
    // picture shows its own colours (a disabled one would be greyed).
    bool shownAsIs = item.kind == ItemKind::StaticText ||
                     (item.kind == ItemKind::UserItem && item.title.empty() && item.picture);
    if (!shownAsIs) w->setEnabled(item.enabled);
    switch (item.kind) {
      case ItemKind::Button: {
        auto* b = static_cast<QPushButton*>(w);
        b->setText(Text(item.title));
        b->setDefault(n == d.defaultItem);
        break;
      }
      case ItemKind::StaticText:
        static_cast<QLabel*>(w)->setText(Text(item.title));
        break;
      case ItemKind::CheckBox:
        static_cast<QCheckBox*>(w)->setChecked(item.value != 0);
        break;
      case ItemKind::RadioButton:
        static_cast<QRadioButton*>(w)->setChecked(item.value != 0);
        break;
      case ItemKind::PopUp:
        static_cast<QComboBox*>(w)->setCurrentIndex(item.value - 1);
        break;
      case ItemKind::ScrollBar: {
        auto* s = static_cast<QScrollBar*>(w);
        s->setRange(item.minimum, item.maximum);
        s->setValue(item.value);
        break;
      }
      case ItemKind::EditText: {
        // The application changed the text (as by a pop-up of choices):
        // show it with the application's selection.
        auto* e = static_cast<QLineEdit*>(w);
        QString text = Text(item.title);
        if (e->text() != text) {
          e->setText(text);
          if (item.selStart >= 0 && item.selEnd >= item.selStart)
            e->setSelection(item.selStart, item.selEnd - item.selStart);
          else
            e->end(false);
        }
        break;
      }
      case ItemKind::UserItem:
        if (item.title.empty() && item.picture && item.picture->depth() == 32 && !item.picture->empty()) {
          // The pixels are copied: the application may draw into the
          // picture or drop it before the label is painted again, and a
          // pixmap made from an image over its memory would keep reading it.
          const Platform::Image& img = *item.picture;
          static_cast<QLabel*>(w)->setPixmap(QPixmap::fromImage(
              QImage(img.Row(0), img.width(), img.height(), qsizetype(img.rowBytes()), QImage::Format_RGB32)
                  .copy()));
        }
        break;
    }
  }
  if (d.keyboardFocus >= 1 && size_t(d.keyboardFocus) <= widgets_.size())
    if (QWidget* w = widgets_[size_t(d.keyboardFocus - 1)]) w->setFocus();
}

void DialogWindow::WriteBack(Platform::Dialog& d) const {
  for (int n = 1; n <= d.ItemCount() && size_t(n) <= widgets_.size(); ++n) {
    Platform::DialogItem& item = d.Item(n);
    QWidget* w = widgets_[size_t(n - 1)];
    if (!w) continue;
    if (w->hasFocus()) d.keyboardFocus = n;
    if (item.kind == ItemKind::EditText)
      item.title = MacRoman(static_cast<QLineEdit*>(w)->text());
    else if (item.kind == ItemKind::PopUp)
      item.value = static_cast<QComboBox*>(w)->currentIndex() + 1;
    else if (item.kind == ItemKind::ScrollBar)
      item.value = static_cast<QScrollBar*>(w)->value();
  }
}

void DialogWindow::reject() { hit_ = -1; }

void DialogWindow::closeEvent(QCloseEvent* e) {
  closedByBox_ = true;
  QDialog::closeEvent(e);  // a reject; the frontend closes the window
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const auto* k = static_cast<const QKeyEvent*>(event);
  if (k->modifiers() & Qt::ControlModifier) return false;
  // The keys of the platform's events: the arrows 28..31, backspace and
  // tab; Return, Enter and Esc stay the dialog's own.
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
      return false;
    case Qt::Key_Left: key_ = 28; break;
    case Qt::Key_Right: key_ = 29; break;
    case Qt::Key_Up: key_ = 30; break;
    case Qt::Key_Down: key_ = 31; break;
    case Qt::Key_Backspace: key_ = Platform::kBackspaceChar; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: key_ = 9; break;
    default: {
      // A key without a character of its own (Delete, Home, a function
      // key) is one the filter does not take: it beeps.
      const std::string text = MacRoman(k->text());
      key_ = text.empty() ? 0 : uint8_t(text[0]);
      break;
    }
  }
  hit_ = kKeyHit;
  return true;
}

// ---- Open and save dialogs ----

namespace {

// Hides the files that the caller does not accept, unless all are shown.
class AcceptableFiles : public QSortFilterProxyModel {
 public:
  AcceptableFiles(std::function<bool(const std::string&, const std::string&)> ok, QObject* parent)
      : QSortFilterProxyModel(parent), ok_(std::move(ok)) {}
  void ShowAll(bool all) {
    all_ = all;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (all_ || !ok_) return true;
    QModelIndex index = sourceModel()->index(row, 0, parent);
    auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!fs || fs->isDir(index)) return true;
    return ok_(fs->fileInfo(index).absolutePath().toStdString(), MacRoman(fs->fileName(index)));
  }

 private:
  std::function<bool(const std::string&, const std::string&)> ok_;
  bool all_ = false;
};

// The kinds of file the programs choose, by a sample name and the pattern
// that shows it.
struct FileKind {
  const char* name;
  const char* sample;
  const char* pattern;
};
constexpr FileKind kFileKinds[] = {
    {"TeX files", "a.tex", "*.tex"},         {"TeX files", "a.ltx", "*.ltx"},
    {"DVI files", "a.dvi", "*.dvi"},         {"PostScript files", "a.ps", "*.ps"},
    {"PostScript files", "a.eps", "*.eps"},  {"METAFONT files", "a.mf", "*.mf"},
    {"GF files", "a.300gf", "*gf"},          {"PK files", "a.300pk", "*pk"},
    {"TFM files", "a.tfm", "*.tfm"},         {"Property lists", "a.pl", "*.pl"},
    {"Virtual property lists", "a.vpl", "*.vpl"}, {"Virtual fonts", "a.vf", "*.vf"},
    {"AFM files", "a.afm", "*.afm"},         {"Make files", "a.make", "*.make"},
    {"Text files", "a.txt", "*.txt"},        {"HTML files", "a.html", "*.html"},
};
constexpr const char* kAllFiles = "All files (*)";

// What the dialog's list shows, as its type box names it: the kinds the
// caller's filter takes, with their patterns ("TeX files (*.tex *.ltx)");
// for a filter that is not one of extensions the kind the caller names
// ("Programs (*)"), else empty (it takes any name).
QString FilterName(const Platform::FileDialogRequest& r) {
  const auto& accepts = r.acceptable;
  auto acceptable = [&](const std::string& name) { return accepts(r.startFolder, name); };
  if (!accepts) return {};
  if (!r.acceptedKind.empty()) return Text(r.acceptedKind) + " (*)";
  if (acceptable("kx-any-name.kx-no-such-kind")) return {};
  QStringList kinds, patterns;
  for (const FileKind& k : kFileKinds)
    if (acceptable(k.sample)) {
      if (!kinds.contains(k.name)) kinds << k.name;
      patterns << k.pattern;
    }
  if (patterns.isEmpty()) return {};
  QString name = kinds.size() == 1 ? kinds.first() : kinds.size() == 2 ? kinds[0] + " and " + kinds[1] : "Files";
  return name + " (" + patterns.join(' ') + ")";
}

// A file dialog as large as a Linux user expects (within the screen),
// its list in columns that show each file's size, type and date whole,
// the name taking the room left.
void ShowFilesRoomily(QFileDialog& dialog) {
  QSize size(kFileDialogWidth, kFileDialogHeight);
  if (QScreen* screen = dialog.screen()) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dialog.resize(size);
  dialog.setViewMode(QFileDialog::Detail);
  if (auto* tree = dialog.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
}

}  // namespace

Platform::FileDialogReply RunFileDialog(const Platform::FileDialogRequest& r, QWidget* parent) {
  Platform::FileDialogReply reply;
  QFileDialog dialog(parent, Text(r.prompt));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!r.actionLabel.empty()) dialog.setLabelText(QFileDialog::Accept, Text(r.actionLabel));
  dialog.setDirectory(r.startFolder.empty() ? QDir::currentPath()
                                            : QString::fromStdString(r.startFolder));
  if (r.save && !r.defaultName.empty()) dialog.selectFile(Text(r.defaultName));
  AcceptableFiles* filter = nullptr;
  if (!r.save && r.acceptable) {
    filter = new AcceptableFiles(r.acceptable, &dialog);
    dialog.setProxyModel(filter);
  }
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  auto* extras = new QHBoxLayout;
  bool doAll = false;
  if (r.doAllButton) {
    auto* all = new QPushButton("Do all files", &dialog);
    all->setAutoDefault(false);
    QObject::connect(all, &QPushButton::clicked, &dialog, [&] {
      doAll = true;
      dialog.QDialog::accept();
    });
    extras->addWidget(all);
  }
  // The type box names what the list shows; "All files" there shows the
  // rest too, as the check box does.
  const QString shown = filter ? FilterName(r) : QString();
  if (!shown.isEmpty()) dialog.setNameFilters({shown, kAllFiles});
  QCheckBox* showAll = nullptr;
  if (r.filterSwitch) {
    showAll = new QCheckBox("Show all files", &dialog);
    QObject::connect(showAll, &QCheckBox::toggled, &dialog, [filter, shown, &dialog](bool on) {
      if (filter) filter->ShowAll(on);
      if (!shown.isEmpty()) dialog.selectNameFilter(on ? kAllFiles : shown);
    });
    extras->addWidget(showAll);
  }
  if (!shown.isEmpty())
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [filter, showAll](const QString& f) {
      bool all = f == kAllFiles;
      if (showAll) showAll->setChecked(all);
      filter->ShowAll(all);
    });
  extras->addStretch(1);
  if (grid) grid->addLayout(extras, grid->rowCount(), 0, 1, grid->columnCount());
  ShowFilesRoomily(dialog);
  int result = dialog.exec();
  reply.folder = dialog.directory().absolutePath().toStdString();
  reply.showAll = showAll && showAll->isChecked();
  if (result != QDialog::Accepted) return reply;
  if (doAll) {
    reply.doAll = true;
    return reply;
  }
  QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return reply;
  QFileInfo chosen(files.first());
  reply.chosen = true;
  reply.path = chosen.absoluteFilePath().toStdString();
  reply.folder = chosen.absolutePath().toStdString();
  return reply;
}

constexpr int kPathChars = 40;

bool RunPrintDialog(Platform::PrintDialogRequest& r, QWidget* parent) {
  QDialog dlg(parent);
  dlg.setModal(true);
  dlg.setWindowTitle(QString("Print \u201C") + Text(r.jobName) + "\u201D");
  auto* form = new QFormLayout(&dlg);
  // Where the document goes.
  auto* where = new QComboBox(&dlg);
  where->addItem(Platform::kPDFFileChoice);
  for (const std::string& p : r.printers) where->addItem(QString::fromStdString(p));
  if (r.destination.kind == Platform::PrintDestination::kPrinter) {
    int i = where->findText(QString::fromStdString(r.destination.printer));
    if (i < 0) {
      where->addItem(QString::fromStdString(r.destination.printer));
      i = where->count() - 1;
    }
    where->setCurrentIndex(i);
  }
  form->addRow("Print to:", where);
  auto* path = new QLineEdit(QString::fromStdString(r.destination.path), &dlg);
  // Wide enough for a path of a usual depth to show whole.
  path->setMinimumWidth(path->fontMetrics().averageCharWidth() * kPathChars);
  auto* browse = new QPushButton("Choose\u2026", &dlg);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(path, 1);
  pathRow->addWidget(browse);
  form->addRow("PDF file:", pathRow);
  QObject::connect(browse, &QPushButton::clicked, &dlg, [&dlg, path] {
    QString chosen = QFileDialog::getSaveFileName(&dlg, "PDF file", path->text(), "PDF files (*.pdf)");
    if (!chosen.isEmpty()) path->setText(chosen);
  });
  auto showPath = [where, path, browse] {
    bool pdf = where->currentIndex() == 0;
    path->setEnabled(pdf);
    browse->setEnabled(pdf);
  };
  QObject::connect(where, &QComboBox::currentIndexChanged, &dlg, showPath);
  showPath();
  // Pages and copies.
  const int top = int(std::min<uint32_t>(r.maxPage, 99999));
  auto* all = new QCheckBox("All pages", &dlg);
  all->setChecked(r.allPages);
  auto* from = new QSpinBox(&dlg);
  auto* to = new QSpinBox(&dlg);
  for (QSpinBox* b : {from, to}) b->setRange(int(std::max<uint32_t>(r.minPage, 1)), std::max(top, 1));
  from->setValue(int(std::min<uint32_t>(r.first, uint32_t(from->maximum()))));
  to->setValue(int(std::min<uint32_t>(r.last, uint32_t(to->maximum()))));
  auto* range = new QHBoxLayout;
  range->addWidget(all);
  range->addWidget(new QLabel("from", &dlg));
  range->addWidget(from);
  range->addWidget(new QLabel("to", &dlg));
  range->addWidget(to);
  form->addRow("Pages:", range);
  auto showRange = [all, from, to] {
    from->setEnabled(!all->isChecked());
    to->setEnabled(!all->isChecked());
  };
  QObject::connect(all, &QCheckBox::toggled, &dlg, showRange);
  showRange();
  auto* copies = new QSpinBox(&dlg);
  copies->setRange(1, 9999);
  copies->setValue(int(std::clamp<uint32_t>(r.copies, 1, 9999)));
  form->addRow("Copies:", copies);
  // The application's items.
  std::vector<QWidget*> widgets;
  for (auto& e : r.extras) {
    QWidget* w = nullptr;
    switch (e.item.kind) {
      case ItemKind::CheckBox: {
        auto* box = new QCheckBox(Text(e.item.title), &dlg);
        box->setChecked(e.item.value != 0);
        form->addRow("", box);
        w = box;
        break;
      }
      case ItemKind::EditText: {
        auto* edit = new QLineEdit(Text(e.item.title), &dlg);
        if (e.numeric) edit->setValidator(new QIntValidator(0, 999999999, edit));
        form->addRow(Text(e.caption) + ":", edit);
        w = edit;
        break;
      }
      case ItemKind::StaticText:
        // Captions of the fields are shown with them; other texts alone.
        if (!e.caption.empty()) form->addRow(Text(e.caption), new QLabel(Text(e.item.title), &dlg));
        break;
      default:
        break;
    }
    widgets.push_back(w);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  buttons->button(QDialogButtonBox::Ok)->setText("Print");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  form->addRow(buttons);
  if (dlg.exec() != QDialog::Accepted) return false;
  if (where->currentIndex() == 0) {
    r.destination.kind = Platform::PrintDestination::kPDFFile;
    r.destination.path = path->text().toStdString();
  } else {
    r.destination.kind = Platform::PrintDestination::kPrinter;
    r.destination.printer = where->currentText().toStdString();
  }
  r.allPages = all->isChecked();
  r.first = uint32_t(from->value());
  r.last = uint32_t(to->value());
  r.copies = uint32_t(copies->value());
  for (size_t i = 0; i < r.extras.size(); ++i) {
    if (auto* box = qobject_cast<QCheckBox*>(widgets[i])) r.extras[i].item.value = box->isChecked();
    if (auto* edit = qobject_cast<QLineEdit*>(widgets[i])) r.extras[i].item.title = MacRoman(edit->text());
  }
  return true;
}

bool RunPageSetup(Platform::PageFormat& f, QWidget* parent) {
  QDialog dlg(parent);
  dlg.setModal(true);
  dlg.setWindowTitle("Page Setup");
  auto* form = new QFormLayout(&dlg);
  auto* paper = new QComboBox(&dlg);
  for (const Platform::PaperSize& p : Platform::KnownPapers()) paper->addItem(p.name);
  int i = paper->findText(QString::fromStdString(f.paper));
  if (i >= 0) paper->setCurrentIndex(i);
  form->addRow("Paper:", paper);
  auto* orientation = new QComboBox(&dlg);
  orientation->addItems({"Portrait", "Landscape"});
  orientation->setCurrentIndex(f.landscape ? 1 : 0);
  form->addRow("Orientation:", orientation);
  auto* scale = new QSpinBox(&dlg);
  scale->setRange(1, 1000);
  scale->setSuffix(" %");
  scale->setValue(int(f.scale + 0.5));
  form->addRow("Scale:", scale);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  form->addRow(buttons);
  if (dlg.exec() != QDialog::Accepted) return false;
  f.SetPaper(paper->currentText().toStdString());
  f.landscape = orientation->currentIndex() == 1;
  f.scale = scale->value();
  return true;
}

}  // namespace QtDialogs
