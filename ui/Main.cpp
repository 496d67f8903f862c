#include "Main.h"

#include "Board.h"
#include "Desktop.h"
#include "DialogFolder.h"
#include "Sounds.h"
#include "UpDown.h"
#include "Version.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSize>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>

namespace {

const char* const Title = "Wurmbahn";
const char* const FieldFileFilter = "Acker-Dateien (*.ack)";
const char* const DesignedFamily = "Tahoma";
constexpr int DesignedPixels = 11;
const QPoint DesignedPlace(856, 508);

QPushButton* MakeButton(QWidget* Parent, const char* Caption) {
    return new QPushButton(QString::fromUtf8(Caption), Parent);
}

QCheckBox* MakeCheckBox(QWidget* Parent, const char* Caption) {
    return new QCheckBox(QString::fromUtf8(Caption), Parent);
}

QLabel* MakeLabel(QWidget* Parent, const char* Caption) {
    return new QLabel(QString::fromUtf8(Caption), Parent);
}

QAction* MakeInfoItem(QMenuBar* Menu) {
    return Menu->addAction(QStringLiteral("Info"));
}

// Alt, Ctrl or Meta make a letter a command, not a character to steer by. AltGr, which types
// "@" on German keyboards, is no command: Windows reports it as Ctrl and Alt together.
bool Typed(Qt::KeyboardModifiers Modifiers) {
    const Qt::KeyboardModifiers Commands =
        Modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    return Commands == Qt::NoModifier || Commands == (Qt::AltModifier | Qt::ControlModifier);
}

// A window manager writes a box's title into its frame, beside the frame's buttons. Sized to a
// short text alone, such as the crash's, a box is too narrow for that and the title is cut
// short; so it gets room for the title in a bold face and for four buttons as wide as a title
// bar is high.
void MakeRoomForTitle(QMessageBox& Box) {
    QFont Bold = Box.font();
    Bold.setBold(true);
    const int Buttons = 4 * Box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &Box);
    const int Width = QFontMetrics(Bold).horizontalAdvance(Box.windowTitle()) + Buttons;
    auto* const Grid = qobject_cast<QGridLayout*>(Box.layout());
    Grid->addItem(new QSpacerItem(Width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                  Grid->rowCount(), 0, 1, Grid->columnCount());
}

std::optional<std::string> Chosen(const QString& FileName) {
    if (FileName.isEmpty()) {
        return std::nullopt;
    }
    return FileName.toStdString();
}

} // namespace

template <typename Handler> void TForm1::Guard(Handler&& Run) {
    try {
        std::forward<Handler>(Run)();
    } catch (const std::exception& Error) {
        ReportError(Error.what());
    }
}

TForm1::TForm1(QWidget* Parent)
    : QMainWindow(Parent), Central(new QWidget(this)), Panel1(new TBoard(Central)),
      Timer1(new TStepClock(this)), Button1(MakeButton(Central, "Start")),
      Button2(MakeButton(Central, "Stop")), CheckBox1(MakeCheckBox(Central, "RandDurchgang")),
      MainMenu1(menuBar()), Info1(MakeInfoItem(MainMenu1)), UpDown1(new TUpDown(Central)),
      Label2(MakeLabel(Central, "TimerInterval")),
      Button3(MakeButton(Central, "Spielfeld speichern")),
      Button4(MakeButton(Central, "Neues Spielfeld")),
      Button5(MakeButton(Central, "Spielfeld laden")),
      CheckBox2(MakeCheckBox(Central, "KI einschalten")),
      Label1(MakeLabel(Central, "Das Spielfeld kann verändert werden. Durch klicken kann man "
                                "Hindernisse aufstellen bzw. beseitigen.")),
      Sounds(std::make_unique<TSounds>(TSounds::InstalledDataFolder())) {
    LayOut();
    RouteEvents();
    FormCreate();
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::LayOut() {
    setWindowTitle(QString::fromUtf8(Title));
    setCentralWidget(Central);
    const std::initializer_list<std::pair<QObject*, const char*>> Names = {
        {Panel1, "Panel1"},       {Timer1, "Timer1"},       {Button1, "Button1"},
        {Button2, "Button2"},     {CheckBox1, "CheckBox1"}, {MainMenu1, "MainMenu1"},
        {Info1, "Info1"},         {UpDown1, "UpDown1"},     {Label2, "Label2"},
        {Button3, "Button3"},     {Button4, "Button4"},     {Button5, "Button5"},
        {CheckBox2, "CheckBox2"}, {Label1, "Label1"}};
    for (const auto& [Object, Name] : Names) {
        Object->setObjectName(QString::fromUtf8(Name));
    }

    Panel1->move(8, 8);
    Button1->setGeometry(430, 8, 75, 25);
    Button2->setGeometry(430, 40, 75, 25);
    Button2->setEnabled(false);
    CheckBox1->setGeometry(400, 88, 97, 17);
    UpDown1->setGeometry(400, 111, 16, 21);
    UpDown1->SetMin(1);
    UpDown1->SetMax(2000);
    UpDown1->SetIncrement(50);
    Label2->setGeometry(421, 114, 64, 13);
    Button3->setGeometry(400, 320, 107, 25);
    Button4->setGeometry(400, 289, 107, 25);
    Button5->setGeometry(400, 352, 107, 25);
    CheckBox2->setGeometry(400, 138, 97, 17);
    Label1->setGeometry(400, 201, 107, 82);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // For assistive technology only: the up-down control is named by its label.
    Label2->setBuddy(UpDown1);
    UpDown1->UpButton()->setAccessibleName(QString::fromUtf8("Intervall erhöhen"));
    UpDown1->DownButton()->setAccessibleName(QString::fromUtf8("Intervall verringern"));

    for (QPushButton* const Button : {Button3, Button4, Button5}) {
        Button->setFocusPolicy(Qt::ClickFocus);
    }
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, CheckBox1);
    setTabOrder(CheckBox1, UpDown1);
    setTabOrder(UpDown1, CheckBox2);

    Timer1->setInterval(100);

    FitFont();
    // The designed client area. Smaller, the board and the controls, which keep their places,
    // would go out of sight.
    const QSize Client(531, 394);
    Central->setMinimumSize(Client);
    resize(Client.width(), Client.height() + MainMenu1->sizeHint().height());
    PlaceOnScreen();
}

// On the screen that holds the designed place, else on the primary one.
void TForm1::PlaceOnScreen() {
    const QScreen* Screen = QGuiApplication::screenAt(DesignedPlace);
    if (Screen == nullptr) {
        Screen = screen();
    }
    move(FittedPlace(DesignedPlace, frameGeometry().size(), Screen->availableGeometry(),
                     Screen->devicePixelRatio()));
}

// The frame is known only once the window manager has framed the window, so the first place,
// found without it, is checked once more then.
void TForm1::moveEvent(QMoveEvent* Event) {
    QMainWindow::moveEvent(Event);
    if (!Framed && frameGeometry() != geometry()) {
        Framed = true;
        PlaceOnScreen();
    }
}

// The captions were laid out for Tahoma at 11 pixels. The window takes the largest pixel size up
// to that at which every caption still fits its control: the face of Tahoma's metrics fits at
// 11, the system's sans face, which is wider, at less.
void TForm1::FitFont() {
    QFont Font = font();
    if (QFontDatabase::hasFamily(QString::fromUtf8(DesignedFamily))) {
        Font.setFamilies({QString::fromUtf8(DesignedFamily)});
        // The design's advances were whole pixels; the face's exact ones make "TimerInterval"
        // a pixel wider than its label, which a tenth of a pixel between letters takes back.
        Font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
#ifdef Q_OS_WIN
        // Windows' full hinting rounds every advance to whole pixels, wider than the design's,
        // and drops strokes where the letters are drawn closer; hinted only vertically, the face
        // keeps its advances.
        Font.setHintingPreference(QFont::PreferVerticalHinting);
#endif
    }
    const auto Fits = [this](const QFont& Candidate) {
        const QFontMetrics Metrics(Candidate);
        const auto Advance = [&](const QString& Text) {
            return Metrics.horizontalAdvance(Text);
        };
        const int ButtonMargins = 2 * style()->pixelMetric(QStyle::PM_ButtonMargin);
        const int CheckRoom = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                              style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        for (const QPushButton* const Button : {Button1, Button2, Button3, Button4, Button5}) {
            if (Advance(Button->text()) + ButtonMargins > Button->width()) {
                return false;
            }
        }
        for (const QCheckBox* const Box : {CheckBox1, CheckBox2}) {
            if (Advance(Box->text()) + CheckRoom > Box->width() ||
                Metrics.height() > Box->height()) {
                return false;
            }
        }
        const QRect Wrapped =
            Metrics.boundingRect(QRect(0, 0, Label1->width(), 0), Qt::TextWordWrap, Label1->text());
        return Advance(Label2->text()) <= Label2->width() && Metrics.height() <= Label2->height() &&
               Wrapped.height() <= Label1->height();
    };
    for (int Pixels = DesignedPixels; Pixels > 6; --Pixels) {
        Font.setPixelSize(Pixels);
        if (Fits(Font)) {
            break;
        }
    }
    setFont(Font);
}

void TForm1::RouteEvents() {
    const auto Route = [this](auto Handler) {
        return [this, Handler] {
            Guard(Handler);
        };
    };
    connect(Button1, &QPushButton::clicked, this, Route([this] {
                // Before the game starts, so its first meal does not wait for the effect.
                for (const char* const FileName : {EatSound, CrashSound}) {
                    Sounds->Prepare(FileName);
                }
                Button1Click();
            }));
    connect(Button2, &QPushButton::clicked, this, Route([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, Route([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, Route([this] { Button4Click(); }));
    connect(Button5, &QPushButton::clicked, this, Route([this] { Button5Click(); }));
    connect(Timer1, &TStepClock::timeout, this, Route([this] { Timer1Timer(); }));
    connect(Info1, &QAction::triggered, this, Route([this] { Info1Click(); }));
    connect(Panel1, &TBoard::CellPressed, this, [this](std::int32_t Column, std::int32_t Row) {
        Guard([&] { ShapesClick(Column, Row); });
    });
    UpDown1->SetOnChangingEx(
        [this](bool& AllowChange, std::int32_t NewValue, TUpDownDirection Direction) {
            Guard([&] { UpDown1ChangingEx(AllowChange, NewValue, Direction); });
        });
    // Key preview: the window's own key events pass the application's filters before any
    // widget sees them.
    QCoreApplication::instance()->installEventFilter(this);
}

void TForm1::FormCreate() {
    PaintField();
    UpDown1->SetPosition(Timer1->interval());
}

// Nothing may reach the rules while the window is being torn down. The sounds go first: their
// thread tears them down, and the window waits for it less than a second.
void TForm1::FormDestroy() {
    QCoreApplication::instance()->removeEventFilter(this);
    Timer1->stop();
    Sounds.reset();
}

// The timer goes on under a modal box, so a fault that repeats every step would otherwise
// stack up boxes.
void TForm1::ReportError(const char* Text) {
    if (ErrorBoxOpen) {
        return;
    }
    const QScopedValueRollback<bool> Open(ErrorBoxOpen, true);
    ShowErrorBox(QString::fromUtf8(Text));
}

void TForm1::ShowErrorBox(const QString& Text) {
    QMessageBox Box(QMessageBox::Critical, QString::fromUtf8(Title), Text, QMessageBox::Ok, this);
    MakeRoomForTitle(Box);
    Box.exec();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && Watched == windowHandle()) {
        const auto* const Key = static_cast<const QKeyEvent*>(Event);
        if (Typed(Key->modifiers())) {
            for (const char32_t Character : Key->text().toUcs4()) {
                Guard([&] { FormKeyPress(Character); });
            }
        }
        if (Key->key() == Qt::Key_Escape && Button2->isEnabled()) {
            Button2->click();
        }
    }
    if (Event->type() == QEvent::Show) {
        if (auto* const Dialog = qobject_cast<QFileDialog*>(Watched);
            Dialog != nullptr && Dialog->proxyModel() == nullptr) {
            GiveGermanDetails(Dialog);
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::Info1Click() {
    ShowMessage(std::string("Wurmbahn\r"
                            "Ein Schlangenspiel für einen Spieler\r"
                            "Version ") +
                ShortVersion +
                "\r"
                "Steuerung mit wasd\r"
                "Cheat mit f\r"
                "Hindernisse durch klicken erstellen!");
}

void TForm1::UpDown1ChangingEx([[maybe_unused]] bool& AllowChange, std::int32_t NewValue,
                               [[maybe_unused]] TUpDownDirection Direction) {
    if (UpDown1->Min() <= NewValue && NewValue <= UpDown1->Max()) {
        Timer1->setInterval(NewValue);
    }
}

bool TForm1::BorderPassage() const {
    return CheckBox1->isChecked();
}

bool TForm1::AutopilotOn() const {
    return CheckBox2->isChecked();
}

// Stop gets enabled before Start goes, so the focus moves from the button just pressed to its
// partner.
void TForm1::SetRunning(bool Running) {
    if (Running) {
        Timer1->start();
        Button2->setEnabled(true);
        Button1->setEnabled(false);
    } else {
        Timer1->stop();
        Button1->setEnabled(true);
        // Wherever the focus is, Stop's own or one the arrow keys moved it to, the next Space
        // starts a new game; left to itself, Qt would pass it from Stop to "RandDurchgang".
        Button1->setFocus();
        Button2->setEnabled(false);
    }
}

// Row by row: Qt adds a changed cell to the dirty region in constant time only while the cells
// come in its own order, top to bottom and left to right within a row.
void TForm1::PaintField() {
    for (std::int32_t y = 0; y < FieldSize; ++y) {
        for (std::int32_t x = 0; x < FieldSize; ++x) {
            Panel1->SetCellCode(x, y, Acker.GetGridSquare(x, y));
        }
    }
}

void TForm1::ShowMessage(const std::string& Text) {
    QString Lines = QString::fromStdString(Text);
    Lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox Box(QMessageBox::NoIcon, QString::fromUtf8(Title), Lines, QMessageBox::Ok, this);
    MakeRoomForTitle(Box);
    Box.exec();
}

void TForm1::PlaySound(const std::string& FileName) {
    Sounds->Play(FileName);
}

// Qt's own dialogs, since a platform theme's (GTK's) speak the user's language and not German.
std::optional<std::string> TForm1::AskSaveFileName() {
    // The handler asks about overwriting once it has added the extension to the name.
    return Chosen(QFileDialog::getSaveFileName(
        this, QString(), DialogFolder(QDir::currentPath()), QString::fromUtf8(FieldFileFilter),
        nullptr, QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog));
}

std::optional<std::string> TForm1::AskOpenFileName() {
    return Chosen(QFileDialog::getOpenFileName(this, QString(), DialogFolder(QDir::currentPath()),
                                               QString::fromUtf8(FieldFileFilter), nullptr,
                                               QFileDialog::DontUseNativeDialog));
}

bool TForm1::AskYesNo(const std::string& Text) {
    QMessageBox Box(QMessageBox::Warning, QStringLiteral("Warnung"), QString::fromStdString(Text),
                    QMessageBox::NoButton, this);
    const QAbstractButton* const Yes = Box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    Box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    MakeRoomForTitle(Box);
    Box.exec();
    return Box.clickedButton() == Yes;
}
