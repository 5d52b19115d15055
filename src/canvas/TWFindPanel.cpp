/*
 * Builds the find panel, the spelling panel and the delegate that draws the preview column of the
 * results table. The find panel's table uses the controller's results model and selection model,
 * so choosing a row there is choosing it in the controller. Each button, and Return in the find
 * field, first sends the find field's text and then calls the controller. Typing is held back by a
 * single-shot timer. Scope and ignore-case are kept in user defaults and read back each time the
 * panel is shown. The spelling panel passes Change, Find Next and Ignore to the controller and
 * lists the checker's guesses for the word the controller gives it.
 */
#include "canvas/TWFindPanel.h"

#include "canvas/TWFindController.h"
#include "platform/SpellChecker.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "support/Font.h"
#include "support/TWPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// Looks `key` up in the DadoZiz string table; every title, label and menu item of both panels goes
// through here.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(key));
}

// A run that carries no Font attribute is drawn in `fallback` unchanged. Otherwise only the run's
// size and its boldness are kept, and boldness is read from a font name ending in "-Bold", which
// is how previewStringForRange names the hit's font.
QFont runFont(const AttributedString &text, qsizetype run, const QFont &fallback)
{
    const QVariant value = text.runAttributes(run).value(NSFontAttributeName);
    if (!value.canConvert<Font>())
        return fallback;
    const Font font = value.value<Font>();
    // The panel's own face at the preview's sizes.
    QFont drawn = fallback;
    drawn.setPointSizeF(font.pointSize());
    drawn.setBold(font.fontName().endsWith(QLatin1String("-Bold")));
    return drawn;
}

// One line of the preview's runs, each in its own font.
struct PreviewLine
{
    QList<std::pair<QString, QFont>> parts;
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
};

// Both paint and sizeHint measure through here, so a row's size matches what is drawn. The width
// is the sum of the runs' advances, and the ascent and descent are the largest over all runs. An
// empty preview gives a line of zero width and height.
PreviewLine previewLine(const AttributedString &text, const QFont &fallback)
{
    PreviewLine line;
    for (qsizetype run = 0; run < text.runCount(); ++run) {
        const AttributedString::Range r = text.runRange(run);
        const QFont font = runFont(text, run, fallback);
        const QFontMetricsF metrics(font);
        const QString part = text.string().mid(r.location, r.length);
        line.parts.append({part, font});
        line.width += metrics.horizontalAdvance(part);
        line.ascent = std::max(line.ascent, metrics.ascent());
        line.descent = std::max(line.descent, metrics.descent());
    }
    return line;
}

} // namespace

// --- the preview column ---

void TWFindPreviewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    // Has the style draw the row's background, including the selection and alternate colors. The
    // text is cleared so that the item's own display text is not drawn beneath the preview.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    QStyle *style = background.widget ? background.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

    const AttributedString preview =
        index.data(TWFindResultsModel::PreviewRole).value<AttributedString>();
    const PreviewLine line = previewLine(preview, option.font);
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    // Clipping keeps a preview wider than the column from running into the cells beside it.
    painter->setClipRect(option.rect);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    qreal x = option.rect.x() + 4;
    // Centers the line in the row. For example, with a row 22 high, an ascent of 12 and a descent
    // of 4, the baseline is (22 − 16) / 2 + 12 = 15 below the row's top.
    const qreal baseline =
        option.rect.y() + (option.rect.height() - line.ascent - line.descent) / 2 + line.ascent;
    for (const auto &[part, font] : line.parts) {
        painter->setFont(font);
        painter->drawText(QPointF(x, baseline), part);
        // Advances by the same measure that previewLine summed, so the runs sit edge to edge and
        // the total matches line.width.
        x += QFontMetricsF(font).horizontalAdvance(part);
    }
    painter->restore();
}

QSize TWFindPreviewDelegate::sizeHint(const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const AttributedString preview =
        index.data(TWFindResultsModel::PreviewRole).value<AttributedString>();
    const PreviewLine line = previewLine(preview, option.font);
    // The extra 8 covers the 4-pixel left inset that paint uses and as much on the right; the
    // extra 4 leaves room above and below the tallest run.
    return QSize(int(std::ceil(line.width)) + 8, int(std::ceil(line.ascent + line.descent)) + 4);
}

// --- the find panel ---

TWFindPanel::TWFindPanel(TWFindController *controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("TWDFindPanel"));
    setWindowTitle(dadoZiz("Find"));
    setModal(false);
    // A panel serves the document windows: it never keeps the program
    // running once the last of them is closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_find = new QLineEdit(this);
    m_replace = new QLineEdit(this);
    m_scope = new QComboBox(this);
    // Each item's data is the scope number that mapsWithScope takes (1 to 3), and that number, not
    // the row index, is what gets stored in the defaults.
    m_scope->addItem(dadoZiz("This Map"), 1);
    m_scope->addItem(dadoZiz("This Document"), 2);
    m_scope->addItem(dadoZiz("All Documents"), 3);
    m_ignoreCase = new QCheckBox(dadoZiz("Ignore Case"), this);

    auto *form = new QFormLayout;
    form->addRow(dadoZiz("Find:"), m_find);
    form->addRow(dadoZiz("Replace with:"), m_replace);
    auto *options = new QHBoxLayout;
    options->addWidget(new QLabel(dadoZiz("Search in:"), this));
    options->addWidget(m_scope);
    options->addStretch();
    options->addWidget(m_ignoreCase);
    form->addRow(options);

    // Sharing the controller's model and selection model means setSelectionIndex and a click in
    // this table move the same selection.
    m_table = new QTableView(this);
    m_table->setModel(controller->resultsModel());
    m_table->setSelectionModel(controller->selectionModel());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setItemDelegateForColumn(TWFindResultsModel::PreviewColumn,
                                      new TWFindPreviewDelegate(m_table));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(TWFindResultsModel::DescriptionColumn, 110);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);

    auto *buttons = new QHBoxLayout;
    // Each button first commits the find field, so text typed within the last pause is searched
    // before the action runs. The button is returned so that Next can be made the default;
    // auto-default is turned off on every button so no other button takes that role.
    const auto add = [this, buttons](const char *name, const char *title,
                                     std::function<void(TWFindController &)> action) {
        // An ampersand in a title is text, not a mnemonic.
        auto *b = new QPushButton(dadoZiz(title).replace(u'&', QLatin1String("&&")), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] {
            commitFindField();
            action(*m_controller);
        });
        buttons->addWidget(b);
        return b;
    };
    add("replaceAll", "Replace All", [](TWFindController &c) { c.replaceAll(); });
    add("replace", "Replace", [](TWFindController &c) { c.replace(); });
    add("replaceAndFind", "Replace & Find", [](TWFindController &c) { c.replaceAndFind(); });
    buttons->addStretch();
    add("previous", "Previous", [](TWFindController &c) { c.previous(); });
    add("next", "Next", [](TWFindController &c) { c.next(); })->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    resize(520, 360);

    // Searching every map on each keystroke would lag behind the typing.
    m_findDelay.setSingleShot(true);
    m_findDelay.setInterval(250);
    connect(&m_findDelay, &QTimer::timeout, this, &TWFindPanel::commitFindField);
    // textEdited fires only on the user's edits, not on setText, so readDefaults starts no search.
    // Each keystroke restarts the timer, so the search runs once typing has paused for 250 ms.
    connect(m_find, &QLineEdit::textEdited, this, [this] { m_findDelay.start(); });
    connect(m_find, &QLineEdit::returnPressed, this, [this] {
        commitFindField();
        m_controller->next();
    });
    // The replace string needs no delay and is copied on every change, including the setText in
    // readDefaults.
    connect(m_replace, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_controller->setReplaceString(text); });
    // activated fires only on the user's choice, so setCurrentIndex in readDefaults does not write
    // the defaults back.
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        UserDefaults::standard().setInteger(m_scope->itemData(index).toInt(),
                                            QLatin1String(TWPreferences::FindScopeKey));
    });
    connect(m_ignoreCase, &QCheckBox::toggled, this, [](bool on) {
        UserDefaults::standard().setBool(on, QLatin1String(TWPreferences::FindIgnoreCaseKey));
    });
    readDefaults();
}

QPushButton *TWFindPanel::button(const QString &name) const
{
    return findChild<QPushButton *>(name);
}

void TWFindPanel::commitFindField()
{
    m_findDelay.stop();
    // QString treats a null string as equal to an empty one, so the second test lets an empty
    // field still replace a null find string. Otherwise unchanged text is not sent again and the
    // results are not collected again for nothing.
    if (m_find->text() != m_controller->findString() || m_controller->findString().isNull())
        m_controller->setFindString(m_find->text());
}

void TWFindPanel::focusFindField()
{
    m_find->setFocus(Qt::ShortcutFocusReason);
    m_find->selectAll();
}

void TWFindPanel::showEvent(QShowEvent *event)
{
    // Reading on every show brings in scope and case settings that were changed while the panel
    // was hidden.
    readDefaults();
    QDialog::showEvent(event);
}

void TWFindPanel::readDefaults()
{
    const UserDefaults &defaults = UserDefaults::standard();
    const int scope = int(defaults.integerForKey(QLatin1String(TWPreferences::FindScopeKey)));
    const QSignalBlocker blockScope(m_scope);
    // A stored 2 or 3 selects row 1 or 2; any other value selects This Map.
    m_scope->setCurrentIndex(scope == 2 || scope == 3 ? scope - 1 : 0);
    // The blocker keeps toggled from writing the value just read straight back into the defaults.
    const QSignalBlocker blockCase(m_ignoreCase);
    m_ignoreCase->setChecked(defaults.boolForKey(QLatin1String(TWPreferences::FindIgnoreCaseKey)));
    // The field is only filled while it is empty, so text the user has typed is not overwritten
    // with the controller's.
    if (!m_controller->findString().isNull() && m_find->text().isEmpty())
        m_find->setText(m_controller->findString());
    m_replace->setText(m_controller->replaceString());
}

// --- the spelling panel ---

TWSpellingPanel::TWSpellingPanel(TWFindController *controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("TWSpellingPanel"));
    setWindowTitle(dadoZiz("Spelling"));
    setModal(false);
    // A panel serves the document windows: it never keeps the program
    // running once the last of them is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_correction = new QLineEdit(this);
    m_guesses = new QListWidget(this);
    // Choosing a guess puts it in the correction field, which is the text Change sends.
    connect(m_guesses, &QListWidget::currentTextChanged, m_correction, &QLineEdit::setText);

    auto *buttons = new QVBoxLayout;
    const auto add = [&](const char *name, const char *title, std::function<void()> action) {
        auto *b = new QPushButton(dadoZiz(title), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(b);
    };
    add("change", "Change", [this] { m_controller->changeSpelling(m_correction->text()); });
    add("findNext", "Find Next", [this] { m_controller->checkSpelling(); });
    // After the word is ignored, the check moves on to the next word, as Find Next does.
    add("ignore", "Ignore", [this] {
        m_controller->ignoreSpelling(m_word);
        m_controller->checkSpelling();
    });
    buttons->addStretch();

    auto *left = new QVBoxLayout;
    left->addWidget(m_correction);
    left->addWidget(new QLabel(dadoZiz("Guesses:"), this));
    left->addWidget(m_guesses, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    resize(360, 240);
    // A panel made while a check is already under way starts with the controller's current word.
    setMisspelledWord(controller->misspelledWord());
}

QPushButton *TWSpellingPanel::button(const QString &name) const
{
    return findChild<QPushButton *>(name);
}

void TWSpellingPanel::setMisspelledWord(const QString &word)
{
    m_word = word;
    m_guesses->clear();
    // The correction starts as the misspelled word itself. An empty word, which means none is
    // left, clears the list without asking the checker for guesses.
    m_correction->setText(word);
    if (!word.isEmpty())
        m_guesses->addItems(SpellChecker::shared().guessesForWord(word));
}
