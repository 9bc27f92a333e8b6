// Theme: colour tables, palette, font size, style sheet and the desktop's
// colour scheme. The icons live in Theme_icons.cpp.
#include "Theme.h"

#include "DesktopBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace {

const QString themePortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString themePortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString themePortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString themeAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString themeColorSchemeKey = QStringLiteral("color-scheme");

// The limit of each call to the portal; a portal that takes longer counts
// as absent. Start-up and every preferences change wait for the answer on
// the GUI thread, at most the bus's own limit.
constexpr int themePortalTimeoutMs = 300;

// One rule per line; "$" + role name stands for a colour of the table, "$tone"
// for "dark" or "light", the table that pictures are drawn for.
const QString themeSheetTemplate = QStringLiteral(R"(
    QToolBar { background: $window; border: none; spacing: 6px; padding: 4px; }
    QToolBar#GlobalBar { border-bottom: 1px solid $border; }
    QToolButton { padding: 5px 9px; border-radius: 6px; }
    QToolButton:hover { background: $hover; }
    QToolButton:checked { background: $checkedBg; color: $checkedText; }
    QLineEdit, QSpinBox, QComboBox { background: $field; border: 1px solid $border; border-radius: 6px; padding: 4px 8px; }
    QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: #2FA86B; }
    QToolButton { border: 1px solid transparent; padding: 4px 8px; }
    QToolButton:focus { border-color: #2FA86B; }
    QToolButton#qt_toolbar_ext_button { padding: 0px; border: none; }
    QSpinBox { padding-right: 22px; }
    QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 20px; border: none; border-left: 1px solid $border; background: transparent; }
    QSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 6px; }
    QSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 6px; }
    QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: $hover; }
    QSpinBox::up-arrow { image: url(:/theme/spin-up-$tone.svg); width: 9px; height: 6px; }
    QSpinBox::down-arrow { image: url(:/theme/spin-down-$tone.svg); width: 9px; height: 6px; }
    QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { image: url(:/theme/spin-up-$tone-dim.svg); }
    QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { image: url(:/theme/spin-down-$tone-dim.svg); }
    QComboBox { selection-background-color: #2FA86B; selection-color: white; }
    QTabWidget::pane { border: none; }
    QTabBar { qproperty-drawBase: 0; }
    QTabBar QToolButton { padding: 0px; border: none; border-radius: 0px; background: $window; }
    QTabBar QToolButton:hover { background: $hover; }
    QTabBar::scroller { width: 44px; }
    QTabBar::tab { background: $window; padding: 7px 16px; border: none; color: $textDim; }
    QTabBar::tab:selected { color: $text; border-bottom: 2px solid #2FA86B; }
    QTreeWidget, QListWidget, QTableWidget { background: $panel; border: 1px solid transparent; }
    QTreeWidget:focus, QListWidget:focus, QTableWidget:focus { border-color: #2FA86B; }
    QTreeWidget::item, QListWidget::item { padding: 4px; }
    QStatusBar { background: $window; border-top: 1px solid $border; }
    QSplitter::handle { background: $border; }
    QFrame#FindBar { background: $panel; border: 1px solid $border; border-radius: 8px; }
    QLabel#FindStatus { color: $textDim; }
    QLabel#ViewNote { background: $raised; color: $text; border: 1px solid $border; border-radius: 8px; padding: 8px 14px; }
    QFrame#ProtectedBar { background: #F5D76E; border-bottom: 1px solid #C9A93C; }
    QFrame#ProtectedBar QLabel { color: #2A2410; }
    QFrame#ProtectedBar QPushButton { background: #FFFFFF; color: #2A2410; border: 1px solid #B8992F; border-radius: 6px; padding: 4px 12px; }
    QFrame#FormBar { background: #DDF2E6; border-bottom: 1px solid #8CCBA8; }
    QFrame#FormBar QLabel { color: #10291B; }
    QFrame#FormBar QPushButton { background: #FFFFFF; color: #10291B; border: 1px solid #6FB48E; border-radius: 6px; padding: 4px 12px; }
    QFrame#FormBar QPushButton:checked { background: #2FA86B; color: white; border-color: #2FA86B; }
    QPushButton { background: $raised; border: 1px solid $border; border-radius: 6px; padding: 5px 14px; }
    QPushButton:hover { background: $hover; }
    QPushButton:default { border-color: #2FA86B; }
    QPushButton#Primary { background: #2FA86B; color: white; border-color: #2FA86B; }
    QPushButton:focus { outline: 1px solid #2FA86B; }
    QPushButton#Primary:focus { outline-color: white; }
    QListWidget#PrefCategories { background: $window; }
    QListWidget#PrefCategories::item:selected { background: $checkedBg; color: $checkedText; }
)");

const QString themeFocusRule = QStringLiteral("*:focus { outline: none; border: 2px solid #2FA86B; }\n");

// What the last apply chose and asked for; GUI thread only. Before the first
// apply the colours are the dark table.
struct ThemeState
{
    Theme::Colors colours = Theme::darkColors();
    bool followingScheme = false;
    int fontPercent = 100;
    bool strongFocus = false;
};

ThemeState& themeState()
{
    static ThemeState state;
    return state;
}

enum class ThemeScheme { Unknown, Dark, Light };

// The portal's org.freedesktop.appearance color-scheme: 0 no preference,
// 1 dark, 2 light. Newer portals answer ReadOne; older ones only Read, whose
// value comes wrapped in one more variant. No answer in time, no bus or no
// portal give nothing. On the bus's thread.
std::optional<uint> themeAskPortal(QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(themePortalService, themePortalPath, themePortalInterface, method);
        call << themeAppearanceNamespace << themeColorSchemeKey;
        const QDBusMessage reply = bus.call(call, QDBus::Block, themePortalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            QVariant value = reply.arguments().constFirst();
            while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
                value = value.value<QDBusVariant>().variant();
            }
            bool ok = false;
            const uint scheme = value.toUInt(&ok);
            return ok ? std::optional<uint>(scheme) : std::nullopt;
        }
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The portal's scheme, asked on the bus's thread within its limit; nothing
// when there is no bus or it didn't answer in time.
std::optional<uint> themeReadPortalScheme()
{
    auto scheme = std::make_shared<std::optional<uint>>();
    if (!DesktopBus::ask([scheme](QDBusConnection& bus) { *scheme = themeAskPortal(bus); })) {
        return std::nullopt;
    }
    return *scheme;
}

// The desktop's palette judged by its window colour. Our own palette is
// dropped first so that what remains is the desktop's over the style's; a
// palette that is just the style's own means the desktop said nothing.
ThemeScheme themePaletteScheme(QApplication* app)
{
    app->setPalette(QPalette());
    const QPalette desktop = app->palette();
    const QPalette stock = app->style()->standardPalette();
    if (desktop.color(QPalette::Window) == stock.color(QPalette::Window) &&
        desktop.color(QPalette::WindowText) == stock.color(QPalette::WindowText)) {
        return ThemeScheme::Unknown;
    }
    return desktop.color(QPalette::Window).lightness() >= 128 ? ThemeScheme::Light : ThemeScheme::Dark;
}

ThemeScheme themeDesktopScheme(QApplication* app)
{
    const std::optional<uint> portal = themeReadPortalScheme();
    if (portal == 1u) {
        return ThemeScheme::Dark;
    }
    if (portal == 2u) {
        return ThemeScheme::Light;
    }
    return themePaletteScheme(app);
}

QPalette themePalette(const QPalette& base, const Theme::Colors& c)
{
    QPalette palette = base;
    const QColor accent = QColor::fromRgb(Theme::accent);
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.panel);
    palette.setColor(QPalette::AlternateBase, c.window);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, c.raised);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, c.panel);
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::PlaceholderText, c.textDim);
    palette.setColor(QPalette::Link, accent);
    // Frames, separators and bevels draw with these; the style's defaults
    // are white and black whatever the table.
    palette.setColor(QPalette::Light, c.border);
    palette.setColor(QPalette::Midlight, c.hover);
    palette.setColor(QPalette::Mid, c.border);
    palette.setColor(QPalette::Dark, c.border.darker(150));
    palette.setColor(QPalette::Shadow, c.border.darker(300));
    palette.setColor(QPalette::Disabled, QPalette::Text, c.textDim);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.textDim);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.textDim);
    return palette;
}

// Fusion with disabled text drawn flat, and tool bars' overflow buttons wide
// enough to see. Fusion etches disabled text, a copy in the palette's light
// colour one pixel down and right, which on a dark table reads brighter than
// enabled text.
class ThemeStyle : public QProxyStyle
{
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_EtchDisabledText) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ToolBarExtensionExtent) {
            return 24;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // The buttons of dialogs (OK, Cancel, Apply, …) show the theme's own
    // drawings, sharp at any scale and in the theme's icon colour, rather
    // than Fusion's pictures of a fixed size.
    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option, const QWidget* widget) const override
    {
        static const QHash<int, QString> drawn = {
            {SP_DialogOkButton, QStringLiteral("checkMark")},   {SP_DialogApplyButton, QStringLiteral("checkMark")},
            {SP_DialogYesButton, QStringLiteral("checkMark")},  {SP_DialogCancelButton, QStringLiteral("close")},
            {SP_DialogCloseButton, QStringLiteral("close")},    {SP_DialogNoButton, QStringLiteral("close")},
        };
        const QString name = drawn.value(pixmap);
        return name.isEmpty() ? QProxyStyle::standardIcon(pixmap, option, widget) : Theme::icon(name);
    }
};

// Replaces the placeholders longest name first: a name that begins another
// ("$text" and "$textDim") would otherwise eat the start of the longer one.
QString themeFillPlaceholders(QString text, QList<std::pair<QString, QColor>> placeholders)
{
    std::stable_sort(placeholders.begin(), placeholders.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [name, colour] : std::as_const(placeholders)) {
        text.replace(name, colour.name(QColor::HexRgb));
    }
    return text;
}

// Receives the portal's change notice. QtDBus delivers signals only to slots
// named by signature, hence this small object.
class ThemeSchemeWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant&)
    {
        if (group != themeAppearanceNamespace || key != themeColorSchemeKey) {
            return;
        }
        const ThemeState& state = themeState();
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!state.followingScheme || !app) {
            return;
        }
        Theme::apply(app, Theme::System, state.fontPercent, state.strongFocus);
        // Icons asked for from now on, and those shown, match the new table.
        Theme::clearIconCache();
        Theme::refreshShownIcons();
    }
};

// One subscription for the life of the process, made on the bus's thread
// without waiting for it; asked again on a later apply when the bus was not
// there.
void themeWatchScheme(QApplication* app)
{
    enum Subscription : int { none, asked, made };
    static std::atomic<int> subscription{none};
    static ThemeSchemeWatcher* watcher = nullptr;
    int expected = none;
    if (!subscription.compare_exchange_strong(expected, asked)) {
        return;
    }
    if (!watcher) {
        // Lives as long as the application; the bus's thread only names it.
        watcher = new ThemeSchemeWatcher(app);
    }
    const bool posted = DesktopBus::post([receiver = watcher](QDBusConnection& bus) {
        const bool connected =
            bus.isConnected() &&
            bus.connect(themePortalService, themePortalPath, themePortalInterface, QStringLiteral("SettingChanged"),
                        receiver, SLOT(settingChanged(QString, QString, QDBusVariant)));
        subscription = connected ? made : none;
    });
    if (!posted) {
        subscription = none;
    }
}

} // namespace

const Theme::Colors& Theme::darkColors()
{
    static const Colors colours{
        QColor(0x1F2224u), QColor(0x262A2Cu), QColor(0x2C3033u), QColor(0x3A3F42u),
        QColor(0x3A3E41u), QColor(0xE6E8E9u), QColor(0x8D9498u), QColor(0x33383Bu),
        QColor(0x2B3A32u), QColor(0x7FD6A6u), QColor(0x2C3033u), true,
    };
    return colours;
}

const Theme::Colors& Theme::lightColors()
{
    static const Colors colours{
        QColor(0xF4F5F5u), QColor(0xFFFFFFu), QColor(0xFFFFFFu), QColor(0xD5D9DBu),
        QColor(0xE3E6E8u), QColor(0x1E2224u), QColor(0x5F676Bu), QColor(0xE6EAEBu),
        QColor(0xDDF2E6u), QColor(0x1D7A4Bu), QColor(0xFFFFFFu), false,
    };
    return colours;
}

void Theme::apply(QApplication* app, int mode, int fontPercent, bool strongFocus)
{
    if (!app) {
        return;
    }
    // Every window is repainted once, with style, colours, font and sheet in
    // place, rather than after each of them.
    QList<QPointer<QWidget>> frozen;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() && window->updatesEnabled()) {
            window->setUpdatesEnabled(false);
            frozen.append(window);
        }
    }
    // Made once: setting a style again repolishes every widget for nothing.
    // The application owns it; a style set by someone else replaces it.
    static QPointer<QStyle> style;
    if (!style) {
        style = new ThemeStyle;
        app->setStyle(style);
    }

    ThemeState& state = themeState();
    bool dark = mode == Dark;
    if (mode == System) {
        dark = themeDesktopScheme(app) != ThemeScheme::Light;
    }
    state.colours = dark ? darkColors() : lightColors();

    app->setPalette(themePalette(app->style()->standardPalette(), state.colours));

    // The base is taken once, so that percentages never compound.
    static const qreal baseSize = [app] {
        const qreal size = app->font().pointSizeF();
        return size > 0 ? size : 9.0;
    }();
    QFont font = app->font();
    font.setPointSizeF(baseSize * std::clamp(fontPercent, 80, 200) / 100.0);
    app->setFont(font);

    app->setStyleSheet(styleSheet(state.colours, strongFocus));

    state.followingScheme = mode == System;
    state.fontPercent = fontPercent;
    state.strongFocus = strongFocus;
    if (mode == System) {
        themeWatchScheme(app);
    }
    for (const QPointer<QWidget>& window : std::as_const(frozen)) {
        if (window) {
            window->setUpdatesEnabled(true);
        }
    }
}

int Theme::modeFromSetting(const QString& value)
{
    if (value == QLatin1String("light")) {
        return Light;
    }
    if (value == QLatin1String("system")) {
        return System;
    }
    return Dark;
}

QColor Theme::canvasColor()
{
    return themeState().colours.canvas;
}

QColor Theme::iconColor()
{
    return themeState().colours.dark ? QColor(0xD8DCDEu) : QColor(0x333A3Eu);
}

QString Theme::styleSheet(const Colors& c, bool strongFocus)
{
    const QList<std::pair<QString, QColor>> placeholders{
        {QStringLiteral("$window"), c.window},       {QStringLiteral("$panel"), c.panel},
        {QStringLiteral("$raised"), c.raised},       {QStringLiteral("$border"), c.border},
        {QStringLiteral("$canvas"), c.canvas},       {QStringLiteral("$text"), c.text},
        {QStringLiteral("$textDim"), c.textDim},     {QStringLiteral("$hover"), c.hover},
        {QStringLiteral("$checkedBg"), c.checkedBg}, {QStringLiteral("$checkedText"), c.checkedText},
        {QStringLiteral("$field"), c.field},
    };
    // The pictures drawn in the table's text colours.
    const QString tone = c.dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QString toned = QString(themeSheetTemplate).replace(QStringLiteral("$tone"), tone);
    QString sheet = themeFillPlaceholders(toned, placeholders);
    if (strongFocus) {
        sheet += themeFocusRule;
    }
    return sheet;
}

#include "Theme.moc"
