#include "interface/FontPanel.h"

#include "interface/ColorChoice.h"
#include "support/AttributedString.h"
#include "support/AttributedStringDocument.h"
#include "support/FontRegistry.h"

#include <QApplication>
#include <QColorDialog>
#include <QFocusEvent>
#include <QFontDialog>
#include <QTextCharFormat>
#include <algorithm>

namespace {
// The installed face a Qt font stands for, as the text system names it.
Font fontForQFont(const QFont &qfont)
{
    QTextCharFormat format;
    format.setFont(qfont);
    const QVariant font = AttributedStringDocument::attributes(format).value(NSFontAttributeName);
    if (font.canConvert<Font>() && !font.value<Font>().isNull())
        return font.value<Font>();
    return Font(qfont.family(), qfont.pointSizeF() > 0 ? qfont.pointSizeF() : 12.0);
}
} // namespace

// --- PanelWindows ---

PanelWindows::PanelWindows(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

void PanelWindows::add(QWidget *window, bool servesFront)
{
    remove(window);
    m_windows.push_back({window, servesFront});
}

void PanelWindows::remove(const QWidget *window)
{
    std::erase_if(m_windows, [window](const Entry &e) { return !e.window || e.window == window; });
}

bool PanelWindows::contains(const QWidget *window) const
{
    return window &&
           std::ranges::any_of(m_windows, [window](const Entry &e) { return e.window == window; });
}

bool PanelWindows::servesFront(const QWidget *window) const
{
    return window && std::ranges::any_of(m_windows, [window](const Entry &e) {
               return e.window == window && e.servesFront;
           });
}

void PanelWindows::setFront(QWidget *window)
{
    if (contains(window) && !servesFront(window))
        m_front = window;
}

void PanelWindows::forgetTyping(const QWidget *window)
{
    if (m_typedIn && m_typedIn->window() == window)
        m_typedIn = nullptr;
}

QWidget *PanelWindows::current() const
{
    if (m_typedIn) {
        QWidget *window = m_typedIn->window();
        if (servesFront(window) && window->isVisible())
            return window;
    }
    return contains(m_front) ? m_front.data() : nullptr;
}

void PanelWindows::typedIn(QWidget *widget)
{
    // Choosing in either shared panel is no choice of text to style.
    const QString window = widget ? widget->window()->objectName() : QString();
    if (widget && window != u"fontPanel" && window != u"colorPanel")
        m_typedIn = widget;
}

bool PanelWindows::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (auto *window = qobject_cast<QWidget *>(watched); window && window->isWindow())
            setFront(window);
        break;
    case QEvent::FocusIn: {
        // A window coming forward hands the focus back where it was: that
        // is no new choice of text.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            typedIn(qobject_cast<QWidget *>(watched));
        break;
    }
    case QEvent::MouseButtonPress:
        // A press into the text that has the focus already chooses it again;
        // toolbar buttons take no focus and choose nothing.
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            QWidget *focus = widget->window()->focusWidget();
            if (focus && (focus == widget || focus->isAncestorOf(widget)))
                typedIn(focus);
        }
        break;
    default:
        break;
    }
    return false;
}

// --- FontPanel ---

FontPanel::FontPanel(QObject *parent) : QObject(parent), m_windows(new PanelWindows(this)) {}

FontPanel::~FontPanel()
{
    delete m_dialog;
}

FontPanel &FontPanel::shared()
{
    // Lives as long as the application object, like the platform's panel.
    static QPointer<FontPanel> panel;
    if (!panel) {
        panel = new FontPanel(qApp);
        // Its dialog must go while the application still runs.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
    }
    return *panel;
}

const FontPanel::Entry *FontPanel::entryFor(const QWidget *window) const
{
    if (!window)
        return nullptr;
    for (const Entry &entry : m_targets)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

void FontPanel::setTarget(QWidget *window, Target target, bool servesFront)
{
    if (!window)
        return;
    std::erase_if(m_targets, [window](const Entry &e) { return !e.window || e.window == window; });
    m_windows->remove(window);
    if (target) {
        m_targets.push_back({window, std::move(target)});
        m_windows->add(window, servesFront);
    }
}

QWidget *FontPanel::currentWindow() const
{
    return m_windows->current();
}

void FontPanel::setSelectedFont(const Font &font, bool multiple)
{
    m_selectedFont = font.isNull() ? std::nullopt : std::optional<Font>(font);
    m_chosenFont.reset();
    m_multiple = multiple;
    if (m_dialog && m_selectedFont) {
        const QSignalBlocker quiet(m_dialog);
        m_dialog->setCurrentFont(FontRegistry::shared().qfont(*m_selectedFont));
    }
}

Font FontPanel::convertFont(const Font &font) const
{
    return m_chosenFont ? *m_chosenFont : font;
}

QFontDialog *FontPanel::dialog()
{
    if (!m_dialog) {
        m_dialog = new QFontDialog;
        m_dialog->setObjectName(QStringLiteral("fontPanel"));
        m_dialog->setOption(QFontDialog::NoButtons);
        m_dialog->setWindowTitle(tr("Fonts"));
        if (m_selectedFont)
            m_dialog->setCurrentFont(FontRegistry::shared().qfont(*m_selectedFont));
        connect(m_dialog, &QFontDialog::currentFontChanged, this,
                [this](const QFont &font) { chooseFont(fontForQFont(font)); });
    }
    return m_dialog;
}

void FontPanel::orderFront(QWidget *window)
{
    m_windows->setFront(window);
    QFontDialog *panel = dialog();
    panel->show();
    panel->raise();
}

void FontPanel::chooseFont(const Font &font)
{
    if (font.isNull())
        return;
    m_chosenFont = font;
    const Entry *entry = entryFor(currentWindow());
    if (!entry)
        return;
    // The target may replace itself while it runs.
    const Target target = entry->target;
    target(*this);
}

// --- ColorPanel ---

ColorPanel::ColorPanel(QObject *parent) : QObject(parent), m_windows(new PanelWindows(this)) {}

ColorPanel::~ColorPanel()
{
    delete m_dialog;
}

ColorPanel &ColorPanel::shared()
{
    static QPointer<ColorPanel> panel;
    if (!panel) {
        panel = new ColorPanel(qApp);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
    }
    return *panel;
}

QColorDialog *ColorPanel::dialog()
{
    if (!m_dialog) {
        m_dialog = new QColorDialog;
        m_dialog->setObjectName(QStringLiteral("colorPanel"));
        // Colours carry opacity everywhere in this program.
        m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::ShowAlphaChannel);
        m_dialog->setWindowTitle(tr("Colors"));
        // The colour it shows picked again is chosen again: the next
        // selection takes it too.
        whenColorChosen(m_dialog, this,
                        [this](const QColor &color) { chooseColor(Color::fromQColor(color)); });
    }
    return m_dialog;
}

const ColorPanel::Entry *ColorPanel::entryFor(const QWidget *window) const
{
    if (!window)
        return nullptr;
    for (const Entry &entry : m_targets)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

void ColorPanel::setTarget(QWidget *window, Target target, bool servesFront)
{
    if (!window)
        return;
    std::erase_if(m_targets, [window](const Entry &e) { return !e.window || e.window == window; });
    m_windows->remove(window);
    if (target) {
        m_targets.push_back({window, std::move(target)});
        m_windows->add(window, servesFront);
    }
}

void ColorPanel::orderFront(QWidget *window, Target target)
{
    if (target)
        setTarget(window, std::move(target));
    m_windows->setFront(window);
    QColorDialog *panel = dialog();
    panel->show();
    panel->raise();
}

void ColorPanel::chooseColor(const Color &color)
{
    const Entry *entry = entryFor(currentWindow());
    if (!entry)
        return;
    // The target may replace itself while it runs.
    const Target target = entry->target;
    target(color);
}
