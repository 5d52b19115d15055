/*
 * A modal dialog asks for a web address and returns it, with a scheme added when it names none.
 * runWithURL fills the field, blocks in exec() and returns the address only if OK or
 * takeTypedAddress ended the run; both of these set m_actionTaken. Cancel, Escape and closing go
 * through reject() and set m_cancelled. takeTypedAddress works only while m_asking is set by a run
 * in progress.
 */
#include "interface/TWURLGetter.h"

#include "platform/TWLocalizedString.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

TWURLGetter &TWURLGetter::sharedURLGetter()
{
    // Made once on first use and never deleted.
    static TWURLGetter *shared = new TWURLGetter;
    return *shared;
}

TWURLGetter::TWURLGetter(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Web Address")));
    auto *layout = new QVBoxLayout(this);
    // The field alone does not say what it wants.
    auto *prompt = new QLabel(
        TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Enter the web address:")), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    m_urlTextField = new QLineEdit(this);
    prompt->setBuddy(m_urlTextField);
    m_urlTextField->setMinimumWidth(360);
    auto *buttons = new QDialogButtonBox(this);
    // Their texts are set at each run.
    m_cancelButton = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    m_okButton = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_okButton->setDefault(true);
    layout->addWidget(prompt);
    layout->addWidget(m_urlTextField);
    layout->addWidget(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &TWURLGetter::OK);
    connect(m_cancelButton, &QPushButton::clicked, this, &TWURLGetter::cancel);
}

void TWURLGetter::OK()
{
    m_actionTaken = 1;
    done(QDialog::Accepted);
}

void TWURLGetter::cancel()
{
    reject();
}

void TWURLGetter::reject()
{
    m_cancelled = true;
    QDialog::reject();
}

std::optional<QString> TWURLGetter::takeTypedAddress()
{
    if (!m_asking || m_cancelled)
        return std::nullopt;
    m_actionTaken = 1;
    // Ending the run this way makes runWithURL return the address too, since m_actionTaken is 1.
    if (isVisible())
        done(QDialog::Accepted);
    return addressForTypedText(m_urlTextField->text());
}

QString TWURLGetter::addressForTypedText(const QString &typed)
{
    // A scheme is letters, digits, "+", "-" and "." before the first colon.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (scheme.match(typed).hasMatch())
        return typed;
    // Path, query and fragment all stay, unescaped, as typed.
    return QStringLiteral("http://") + typed;
}

std::optional<QString> TWURLGetter::runWithURL(const std::optional<QString> &url)
{
    // Both flags are cleared so a previous run's OK or cancel does not carry over.
    m_actionTaken = 0;
    m_cancelled = false;
    m_urlTextField->setText(url.value_or(QStringLiteral("http://")));
    m_okButton->setText(TWLocalizedString(StringTable::General, QStringLiteral("OK")));
    m_cancelButton->setText(TWLocalizedString(StringTable::General, QStringLiteral("Cancel")));
    m_urlTextField->setFocus();
    // Something else ending the run (a program that ends) is no cancel.
    m_asking = true;
    exec();
    m_asking = false;
    hide();
    if (m_actionTaken == 0)
        return std::nullopt;
    return addressForTypedText(m_urlTextField->text());
}
