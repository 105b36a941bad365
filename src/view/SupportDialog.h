#ifndef TAVU_VIEW_SUPPORTDIALOG_H
#define TAVU_VIEW_SUPPORTDIALOG_H

#include "view/MessageDialog.h"

// How to reach the maker's support.
class SupportDialog : public MessageDialog {
    Q_OBJECT

public:
    explicit SupportDialog(QWidget* parent = nullptr);
};

#endif
