#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

// Asks for a web address in a modal panel.
class TWURLGetter : public QDialog
{
    Q_OBJECT

public:
    static TWURLGetter &sharedURLGetter();

    explicit TWURLGetter(QWidget *parent = nullptr);

    // Shows `url` ("http://" when none) for editing. Nothing when cancelled;
    // otherwise the typed address, with "http://" put before one that names
    // no scheme.
    std::optional<QString> runWithURL(const std::optional<QString> &url);
    static QString addressForTypedText(const QString &typed);
    // While a run has not returned and the user has not cancelled it: the
    // address typed so far, as OK gives it, and the panel ends as by OK.
    // An ending takes what was typed this way before the document is
    // written, whether or not it already ended the panel's run.
    std::optional<QString> takeTypedAddress();

    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QLineEdit *urlTextField() const { return m_urlTextField; }

public slots:
    void OK();
    void cancel();
    // Cancel, Escape and the window's close.
    void reject() override;

private:
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_okButton = nullptr;
    QLineEdit *m_urlTextField = nullptr;
    int m_actionTaken = 0;
    bool m_asking = false;
    bool m_cancelled = false;
};
