#pragma once

#include <QDialog>
#include <QPageLayout>

class QComboBox;

// The paper a map prints on and its orientation. The platform's page setup
// dialog hands its choice to the printer only from a blocking run, and not at
// all when printing goes to a file, so the choice is read from these controls.
class TWPageSetupDialog : public QDialog
{
    Q_OBJECT

public:
    TWPageSetupDialog(const QPageLayout &layout, QWidget *parent);

    // The layout given, on the paper and in the orientation chosen.
    QPageLayout pageLayout() const;

    QComboBox *paperMenu() const { return m_paper; }
    QComboBox *orientationMenu() const { return m_orientation; }

private:
    QPageLayout m_layout;
    QComboBox *m_paper = nullptr;
    QComboBox *m_orientation = nullptr;
};
