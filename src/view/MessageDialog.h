#ifndef TAVU_VIEW_MESSAGEDIALOG_H
#define TAVU_VIEW_MESSAGEDIALOG_H

#include <QDialog>
#include <QString>

class QVBoxLayout;

// Places widget at the centre of parent's geometry, sized to its size hint.
// Does nothing without a parent.
void centerOnParent(QWidget* widget, QWidget* parent);

// A small modal dialog: a title, the maker's logo on top (optional), a
// column of text lines that subclasses add, and a centred OK button.
class MessageDialog : public QDialog {
    Q_OBJECT

public:
    MessageDialog(const QString& title, bool withLogo, QWidget* parent = nullptr);

    // Appends a label with the text.
    void addText(const QString& text);
    // Appends a 20 pixel space and the centred OK button.
    void addOkButton();

public slots:
    // The OK button's action: closes the dialog as accepted.
    virtual void onOkPressed();
    // Closes the dialog.
    virtual void onClose();

protected:
    QVBoxLayout* mainLayout = nullptr;
};

#endif
