#include "interface/MenuBarKeys.h"

#include <QAction>
#include <QMenuBar>
#include <QSet>

namespace {

// The letter a title's mnemonic mark stands before; null for none.
QChar mnemonicOf(const QString &title)
{
    for (qsizetype i = 0; i + 1 < title.size(); ++i) {
        if (title.at(i) != u'&')
            continue;
        if (title.at(i + 1) != u'&')
            return title.at(i + 1).toUpper();
        ++i; // a doubled ampersand is one shown
    }
    return QChar();
}

// Where in the title the mark goes: the initial, else the first letter of a
// later word, else any letter not taken; -1 when every letter is.
qsizetype placeForMnemonic(const QString &title, const QSet<QChar> &taken)
{
    const auto free = [&](qsizetype i) {
        return title.at(i).isLetterOrNumber() && !taken.contains(title.at(i).toUpper());
    };
    for (qsizetype i = 0; i < title.size(); ++i)
        if ((i == 0 || title.at(i - 1).isSpace()) && free(i))
            return i;
    for (qsizetype i = 0; i < title.size(); ++i)
        if (title.at(i) != u'&' && free(i))
            return i;
    return -1;
}

} // namespace

void giveMenuTitlesMnemonics(QMenuBar *bar)
{
    const QList<QAction *> titles = bar->actions();
    QSet<QChar> taken;
    for (const QAction *title : titles)
        if (const QChar letter = mnemonicOf(title->text()); !letter.isNull())
            taken.insert(letter);
    for (QAction *title : titles) {
        const QString text = title->text();
        if (title->isSeparator() || text.isEmpty() || !mnemonicOf(text).isNull())
            continue;
        // Ampersands of the title itself are shown as they are.
        QString escaped = text;
        escaped.replace(u'&', QStringLiteral("&&"));
        const qsizetype at = placeForMnemonic(escaped, taken);
        if (at < 0)
            continue;
        taken.insert(escaped.at(at).toUpper());
        escaped.insert(at, u'&');
        title->setText(escaped);
    }
}

bool openFirstMenu(QWidget *window)
{
    auto *bar =
        window ? window->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar || !bar->isVisible())
        return false;
    for (QAction *title : bar->actions())
        if (title->menu() && title->isVisible() && title->isEnabled()) {
            bar->setActiveAction(title);
            return true;
        }
    return false;
}

QString withoutMnemonic(const QString &title)
{
    QString plain;
    plain.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title.at(i) == u'&' && i + 1 < title.size())
            ++i;
        plain.append(title.at(i));
    }
    return plain;
}
