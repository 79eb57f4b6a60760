/*
 * Builds and runs the curve parameter dialog, which edits theApp.m_CurvePara and
 * theApp.m_ChannelNames in place through Para() and Names(). The constructor lays out the groups,
 * then wires every button by control id: clicks reach PressButton, and ConnectCommands binds each
 * id to its handler. The eight channel rows are a window over the channels, starting at the scroll
 * bar's value, so every row handler adds ScrollPosition() to its row index. OnInitDialog resets
 * that window to the first channel and fills every control. Accept reads the edit boxes and
 * pickers back, checking as it goes, and closes with IDOK only when all checks pass.
 */
#include "curvepara.h"

#include "gbktext.h"
#include "mycolorbutton.h"
#include "promptservice.h"
#include "timearith.h"
#include "vantrel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

CurveParameters& Para() {
    return theApp.m_CurvePara;
}
ChannelNameTable& Names() {
    return theApp.m_ChannelNames;
}

QRadioButton* Radio(const char* text, QWidget* parent) {
    return new QRadioButton(QString::fromUtf8(text), parent);
}

QLabel* Label(const char* text, QWidget* parent) {
    return new QLabel(QString::fromUtf8(text), parent);
}

} // namespace

CCurvePara::CCurvePara(QWidget* parent) : CDialog(parent) {
    setWindowTitle(QStringLiteral("曲线参数设置"));
    BuildControls();
}

// The order matters: PairRadioButtons, RouteClicksById and ConnectCommands look controls up by id
// with Control<>, so they must run after every group has registered its controls through
// AddControl.
void CCurvePara::BuildControls() {
    auto* top = new QVBoxLayout(this);
    auto* upper = new QHBoxLayout;
    top->addLayout(upper);
    upper->addWidget(BuildXAxisGroup());
    auto* right = new QVBoxLayout;
    upper->addLayout(right);
    right->addWidget(BuildYAxisGroup());
    right->addWidget(BuildGridGroup());
    PairRadioButtons();
    top->addWidget(BuildChannelGroup());
    top->addLayout(BuildButtonRow());
    RouteClicksById();
    ConnectCommands();
    ConnectChannelScroll();
}

QGroupBox* CCurvePara::BuildXAxisGroup() {
    // Created in tab order.
    auto* group = new QGroupBox(QStringLiteral("X轴显示方式"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(AddControl(IDC_X_SHORT, Radio("短时间", group)), 0, 0);
    grid->addWidget(AddControl(IDC_X_LONG, Radio("长时间", group)), 0, 1);
    m_startDate = AddControl(IDC_START_DATE, new QDateEdit(group));
    m_startDate->setCalendarPopup(true);
    m_startDate->setAlignment(Qt::AlignRight);
    m_startTime = AddControl(IDC_START_TIME, new QTimeEdit(group));
    m_startTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_startTime->setAlignment(Qt::AlignRight);
    grid->addWidget(Label("起始时间：", group), 1, 0);
    grid->addWidget(m_startDate, 1, 1);
    grid->addWidget(m_startTime, 1, 2);
    grid->addWidget(Label("时间长度：", group), 2, 0);
    grid->addWidget(AddControl(IDC_TIME_LENGTH, new QLineEdit(group)), 2, 1);
    grid->addWidget(AddControl(IDC_MINUTES, Radio("分钟", group)), 2, 2);
    grid->addWidget(AddControl(IDC_SECONDS, Radio("秒", group)), 2, 3);
    return group;
}

QGroupBox* CCurvePara::BuildYAxisGroup() {
    auto* group = new QGroupBox(QStringLiteral("Y轴显示方式"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(AddControl(IDC_Y_PERCENT, Radio("百分比", group)), 0, 0);
    grid->addWidget(AddControl(IDC_Y_VALUE, Radio("数值", group)), 0, 1);
    grid->addWidget(Label("范围：", group), 1, 0);
    grid->addWidget(AddControl(IDC_Y_MIN, new QLineEdit(group)), 1, 1);
    grid->addWidget(AddControl(IDC_Y_MAX, new QLineEdit(group)), 1, 2);
    return group;
}

QGroupBox* CCurvePara::BuildGridGroup() {
    auto* group = new QGroupBox(QStringLiteral("栅格显示"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(Label("栅格数：", group), 0, 0);
    grid->addWidget(AddControl(IDC_GRID_ROWS, new QLineEdit(group)), 0, 1);
    grid->addWidget(AddControl(IDC_GRID_COLUMNS, new QLineEdit(group)), 0, 2);
    m_backgroundButton = AddControl(IDC_BACKGROUND_COLOR, new CMyColorButton(group));
    m_gridButton = AddControl(IDC_GRID_COLOR, new CMyColorButton(group));
    m_textButton = AddControl(IDC_TEXT_COLOR, new CMyColorButton(group));
    grid->addWidget(Label("背景色：", group), 1, 0);
    grid->addWidget(m_backgroundButton, 1, 1);
    grid->addWidget(Label("栅格色：", group), 2, 0);
    grid->addWidget(m_gridButton, 2, 1);
    grid->addWidget(Label("字体色：", group), 3, 0);
    grid->addWidget(m_textButton, 3, 1);
    return group;
}

void CCurvePara::PairRadioButtons() {
    // Each pair of radio buttons is its own exclusive group.
    for (auto [a, b] : {std::pair{IDC_X_SHORT, IDC_X_LONG},
                        {IDC_Y_PERCENT, IDC_Y_VALUE},
                        {IDC_MINUTES, IDC_SECONDS}}) {
        // A QButtonGroup is exclusive by default, so checking one button of a pair unchecks the
        // other; the buttons stay children of their group box, and the group only ties their
        // states together.
        auto* group = new QButtonGroup(this);
        group->addButton(Control<QRadioButton>(a));
        group->addButton(Control<QRadioButton>(b));
    }
}

QGroupBox* CCurvePara::BuildChannelGroup() {
    auto* group = new QGroupBox(QStringLiteral("通道颜色"), this);
    auto* grid = new QGridLayout(group);
    for (int k = 0; k < kRows; ++k) {
        // Rows 0..6 take consecutive label ids from IDC_ROW_LABEL0, while the eighth row takes
        // IDC_ROW_LABEL7, which is not IDC_ROW_LABEL0 + 7.
        const int labelId = k < 7 ? IDC_ROW_LABEL0 + k : IDC_ROW_LABEL7;
        m_rowLabel[k] = AddControl(labelId, new QLabel(group));
        m_rowColor[k] = AddControl(IDC_CHANNEL_COLOR0 + k, new CMyColorButton(group));
        m_visibleCheck[k] = AddControl(IDC_VISIBLE0 + k, new QCheckBox(group));
        m_nameEdit[k] = AddControl(IDC_NAME0 + k, new QLineEdit(group));
        grid->addWidget(m_rowLabel[k], k, 0);
        grid->addWidget(m_rowColor[k], k, 1);
        grid->addWidget(m_visibleCheck[k], k, 2);
        grid->addWidget(m_nameEdit[k], k, 3);
    }
    m_channelScroll = AddControl(IDC_CHANNEL_SCROLL, new QScrollBar(Qt::Vertical, group));
    // The scroll bar spans all kRows grid rows in column 4, beside the colour, visibility and name
    // cells.
    grid->addWidget(m_channelScroll, 0, 4, kRows, 1);
    m_customNamesCheck =
        AddControl(IDC_CUSTOM_NAMES, new QCheckBox(QStringLiteral("自定义通道名称"), group));
    grid->addWidget(m_customNamesCheck, kRows, 0, 1, 4);
    return group;
}

QHBoxLayout* CCurvePara::BuildButtonRow() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AddButton(IDC_RESTORE_DEFAULTS, QStringLiteral("恢复缺省值")));
    buttons->addWidget(AddButton(IDC_ACCEPT, QStringLiteral("确定")));
    buttons->addWidget(AddButton(IDC_CANCEL_BUTTON, QStringLiteral("取消")));
    return buttons;
}

void CCurvePara::RouteClicksById() {
    // Clicks of the radio buttons, colour buttons and check boxes are routed
    // by id, as the buttons added with AddButton are.
    std::vector<int> routed = {
        IDC_X_SHORT, IDC_X_LONG,           IDC_Y_PERCENT,  IDC_Y_VALUE,    IDC_MINUTES,
        IDC_SECONDS, IDC_BACKGROUND_COLOR, IDC_GRID_COLOR, IDC_TEXT_COLOR, IDC_CUSTOM_NAMES};
    // Only the rows' colour buttons and visibility boxes are routed by id; the name edits react to
    // textEdited in ConnectCommands instead.
    for (int k = 0; k < kRows; ++k) {
        routed.push_back(IDC_CHANNEL_COLOR0 + k);
        routed.push_back(IDC_VISIBLE0 + k);
    }
    // Every id in the list must name a QAbstractButton registered through AddControl, since the
    // result of Control<QAbstractButton> is used without a null check.
    for (int id : routed)
        connect(Control<QAbstractButton>(id), &QAbstractButton::clicked, this,
                [this, id] { PressButton(id); });
}

void CCurvePara::ConnectCommands() {
    // The comma operator stores the choice first and then re-syncs all three radio pairs from
    // Para(), so the checked buttons mirror the record.
    OnButton(IDC_X_SHORT, [this] { Para().xAxisLongTime = 0, UpdateRadioButtons(); });
    OnButton(IDC_X_LONG, [this] { Para().xAxisLongTime = 1, UpdateRadioButtons(); });
    OnButton(IDC_Y_PERCENT, [this] { Para().yAxisPercent = 1, UpdateRadioButtons(); });
    OnButton(IDC_Y_VALUE, [this] { Para().yAxisPercent = 0, UpdateRadioButtons(); });
    OnButton(IDC_MINUTES, [this] { Para().timeLengthInSeconds = 0, UpdateRadioButtons(); });
    OnButton(IDC_SECONDS, [this] { Para().timeLengthInSeconds = 1, UpdateRadioButtons(); });
    // Colour choices are written straight into Para() through a reference, so they take effect
    // before the dialog is accepted.
    OnButton(IDC_BACKGROUND_COLOR,
             [this] { ChooseColor(Para().backgroundColor, m_backgroundButton); });
    OnButton(IDC_GRID_COLOR, [this] { ChooseColor(Para().gridColor, m_gridButton); });
    OnButton(IDC_TEXT_COLOR, [this] { ChooseColor(Para().textColor, m_textButton); });
    OnButton(IDC_CUSTOM_NAMES, [this] { OnCustomNames(); });
    OnButton(IDC_RESTORE_DEFAULTS, [this] { OnRestoreDefaults(); });
    OnButton(IDC_ACCEPT, [this] { Accept(); });
    // Cancel only closes the dialog; changes already written into Para() and Names() by the live
    // handlers stay in place.
    OnButton(IDC_CANCEL_BUTTON, [this] { EndDialog(IDCANCEL_RESULT); });
    for (int k = 0; k < kRows; ++k) {
        // textEdited fires only on user edits, not on the setText calls in ShowChannelRows and
        // OnNameEdited, so refilling the rows does not write names back.
        connect(m_nameEdit[k], &QLineEdit::textEdited, this, [this, k] { OnNameEdited(k); });
        OnButton(IDC_CHANNEL_COLOR0 + k, [this, k] { OnRowColor(k); });
        OnButton(IDC_VISIBLE0 + k, [this, k] { OnRowVisible(k); });
    }
}

void CCurvePara::ConnectChannelScroll() {
    // Line 1, page 8, thumb; the rows follow its value.
    m_channelScroll->setSingleStep(1);
    m_channelScroll->setPageStep(kRows);
    // Clicks and drags on the bar refill the rows through valueChanged; code that sets the value
    // itself blocks signals and calls ShowChannelRows directly.
    connect(m_channelScroll, &QScrollBar::valueChanged, this,
            [this](int value) { ShowChannelRows(value); });
}

bool CCurvePara::OnInitDialog() {
    // Signals are blocked so that setting the range and value does not fill the rows before
    // FillControls(0) does it once.
    m_channelScroll->blockSignals(true);
    // Ending the range at kLastFirstChannel makes the last window show channels 73..80, so first +
    // k never passes index 79.
    m_channelScroll->setRange(0, kLastFirstChannel);
    m_channelScroll->setValue(0);
    m_channelScroll->blockSignals(false);
    FillControls(0);
    return true;
}

int CCurvePara::ScrollPosition() const {
    return m_channelScroll->value();
}

// Maps a scroll code to a new first channel clamped to 0..kLastFirstChannel. At 70, a page down
// gives min(78, 72) = 72; at 5, a page up gives max(-3, 0) = 0. A thumb code without thumbPos
// jumps to 0 through the default argument. SB_ENDSCROLL and unknown codes keep the position but
// still refresh the rows.
void CCurvePara::OnVScroll(int code, int thumbPos) {
    int p = ScrollPosition();
    switch (code) {
    case SB_LINEUP:
        p = std::max(p - 1, 0);
        break;
    case SB_LINEDOWN:
        p = std::min(p + 1, kLastFirstChannel);
        break;
    case SB_PAGEUP:
        p = std::max(p - kRows, 0);
        break;
    case SB_PAGEDOWN:
        p = std::min(p + kRows, kLastFirstChannel);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        p = std::clamp(thumbPos, 0, kLastFirstChannel);
        break;
    default:
        break;
    }
    // Setting the value with signals blocked keeps valueChanged from calling ShowChannelRows a
    // second time.
    m_channelScroll->blockSignals(true);
    m_channelScroll->setValue(p);
    m_channelScroll->blockSignals(false);
    ShowChannelRows(p);
}

void CCurvePara::FillControls(int first) {
    const CurveParameters& para = Para();
    m_backgroundButton->SetColor(para.backgroundColor);
    m_gridButton->SetColor(para.gridColor);
    m_textButton->SetColor(para.textColor);
    ShowChannelRows(first);
    UpdateRadioButtons();
    // The record holds tenths and the box shows whole units by integer division, so 255 shows as
    // 25 and -255 as -25; Accept stores 25 back as 250.
    SetDlgItemText(IDC_Y_MIN, QString::number(para.yMinTenths / 10));
    SetDlgItemText(IDC_Y_MAX, QString::number(para.yMaxTenths / 10));
    SetDlgItemText(IDC_GRID_ROWS, QString::number(para.gridRows));
    SetDlgItemText(IDC_GRID_COLUMNS, QString::number(para.gridColumns));
    const SYSTEMTIME& t = para.startTime;
    // A zero month or day makes the QDate, and so the QDateTime, invalid, which the next line
    // catches.
    const QDateTime start(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond));
    // A record that never held a time shows today rather than an invalid date.
    const QDateTime shown = start.isValid() ? start : QDateTime::currentDateTime();
    m_startDate->setDate(shown.date());
    m_startTime->setTime(shown.time());
    SetDlgItemText(IDC_TIME_LENGTH, QString::number(para.timeLength));
}

void CCurvePara::ShowChannelRows(int first) {
    const CurveParameters& para = Para();
    for (int k = 0; k < kRows; ++k) {
        // c runs from first to first + 7; with first at most kLastFirstChannel it stays within
        // 0..79, indexing channelColors and the bits of visibleChannels.
        const int c = first + k;
        m_rowLabel[k]->setText(QStringLiteral("通道%1:").arg(c + 1));
        m_rowColor[k]->SetColor(para.channelColors[c]);
        m_visibleCheck[k]->setChecked(GetBit(para.visibleChannels, c));
    }
    // The check box and the enabled state of all eight name edits follow customNamesEnabled,
    // whichever window is shown.
    const bool custom = Names().customNamesEnabled == 1;
    m_customNamesCheck->setChecked(custom);
    for (int k = 0; k < kRows; ++k) {
        m_nameEdit[k]->setEnabled(custom);
        m_nameEdit[k]->setText(QString::fromStdString(ChannelNameUtf8(Names(), first + k)));
    }
}

void CCurvePara::UpdateRadioButtons() {
    const CurveParameters& para = Para();
    // Only the button for the stored value is checked, and its exclusive group unchecks the
    // partner; any non-zero value counts as long time, percent or seconds.
    Control<QRadioButton>(para.xAxisLongTime ? IDC_X_LONG : IDC_X_SHORT)->setChecked(true);
    Control<QRadioButton>(para.yAxisPercent ? IDC_Y_PERCENT : IDC_Y_VALUE)->setChecked(true);
    Control<QRadioButton>(para.timeLengthInSeconds ? IDC_SECONDS : IDC_MINUTES)->setChecked(true);
}

// The picker starts from the current colour; if it is cancelled, neither the record field nor the
// button changes.
void CCurvePara::ChooseColor(COLORREF& field, CMyColorButton* button) {
    uint32_t colour = field;
    if (!Prompt().ChooseColor(colour))
        return;
    field = colour;
    button->SetColor(colour);
}

void CCurvePara::OnRowColor(int k) {
    // The row index is offset by the window, so row 2 with the scroll bar at 10 edits index 12,
    // shown as "通道13".
    ChooseColor(Para().channelColors[ScrollPosition() + k], m_rowColor[k]);
}

void CCurvePara::OnRowVisible(int k) {
    const int c = ScrollPosition() + k;
    // The bit follows the box's state after the click, setting or clearing channel c in
    // visibleChannels.
    if (m_visibleCheck[k]->isChecked())
        SetBit(Para().visibleChannels, c);
    else
        ClearBit(Para().visibleChannels, c);
}

void CCurvePara::OnCustomNames() {
    const bool on = m_customNamesCheck->isChecked();
    Names().customNamesEnabled = on ? 1 : 0;
    for (QLineEdit* edit : m_nameEdit)
        edit->setEnabled(on);
}

// Each edit stores the name and reads it back, so any shortening or conversion done by
// SetChannelNameUtf8 is what the box then shows.
void CCurvePara::OnNameEdited(int k) {
    const int c = ScrollPosition() + k;
    QLineEdit* edit = m_nameEdit[k];
    SetChannelNameUtf8(Names(), c, edit->text().toStdString());
    // Show what is kept: at most 24 bytes of GBK text.
    const QString kept = QString::fromStdString(ChannelNameUtf8(Names(), c));
    if (kept != edit->text()) {
        edit->setText(kept);
        // The text is rewritten only when it differs, so ordinary typing keeps its cursor; after a
        // rewrite the cursor goes to the end.
        edit->setCursorPosition(int(kept.size()));
    }
}

void CCurvePara::OnRestoreDefaults() {
    // The scroll position is kept, so the rows on screen are refilled from the restored record.
    RestoreDefaultCurveParameters(Para());
    FillControls(ScrollPosition());
}

int CCurvePara::ReadInt(int id) const {
    bool ok = false;
    // Surrounding spaces are ignored; empty or non-numeric text reads as 0, which fails the grid
    // and time length checks in Accept.
    const int value = GetDlgItemText(id).trimmed().toInt(&ok);
    return ok ? value : 0;
}

namespace {
// Whole degrees that still fit the record as tenths.
int ToTenths(int degrees) {
    // Clamping first keeps the multiplication inside int: 300000000 becomes 214748364 and is
    // stored as 2147483640.
    return std::clamp(degrees, INT32_MIN / 10, INT32_MAX / 10) * 10;
}
} // namespace

void CCurvePara::OnOK() {
    Accept();
}

bool CCurvePara::Accept() {
    CurveParameters& para = Para();
    const int a = ReadInt(IDC_Y_MIN);
    const int b = ReadInt(IDC_Y_MAX);
    // Only equal values are refused. The boxes may be in either order because the smaller is
    // stored as the minimum, so entering 50 and 10 stores 100 and 500 tenths.
    if (a == b) {
        Prompt().MessageBox(theApp.m_nTempUnit
                                ? QStringLiteral("Y轴范围最大值和最小值的差要大于1F。")
                                : QStringLiteral("Y轴范围最大值和最小值的差要大于1℃。"));
        return false;
    }
    // The Y range is stored before the grid and time length checks, so a later failure leaves it
    // already in the record while the dialog stays open.
    para.yMinTenths = ToTenths(std::min(a, b));
    para.yMaxTenths = ToTenths(std::max(a, b));

    const int rows = ReadInt(IDC_GRID_ROWS);
    if (rows < 1) {
        Prompt().MessageBox(QStringLiteral("栅格行数要大于1。"));
        return false;
    }
    para.gridRows = rows;
    const int columns = ReadInt(IDC_GRID_COLUMNS);
    if (columns < 1) {
        Prompt().MessageBox(QStringLiteral("栅格行数要大于1。"));
        return false;
    }
    para.gridColumns = columns;

    const QDate date = m_startDate->date();
    const QTime time = m_startTime->time();
    para.startTime.wYear = uint16_t(date.year());
    para.startTime.wMonth = uint16_t(date.month());
    para.startTime.wDay = uint16_t(date.day());
    para.startTime.wHour = uint16_t(time.hour());
    para.startTime.wMinute = uint16_t(time.minute());
    para.startTime.wSecond = uint16_t(time.second());

    const int length = ReadInt(IDC_TIME_LENGTH);
    if (length < 1) {
        Prompt().MessageBox(QStringLiteral("时间长度要大于1。"));
        return false;
    }
    para.timeLength = length;
    // This is the only place the dialog closes with IDOK, after every check has passed and every
    // field has been stored.
    EndDialog(IDOK_RESULT);
    return true;
}
