#ifndef TAVU_VIEW_ABOUTDIALOG_H
#define TAVU_VIEW_ABOUTDIALOG_H

#include "view/MessageDialog.h"

// The program's name, version and the maker's contact details.
class AboutDialog : public MessageDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

#endif
