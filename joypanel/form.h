// The main window's generated form (widget.ui, written by form/gen-form from
// form/widget.tsv): Ui_Widget, the 795 controls of every page by name.
#pragma once

#include "ui_widget.h"

class QString;
class QWidget;
class Widget;

// A control of the window by its object name, looked up in an index made
// once per window (the window's tree holds some 800 controls: a search by
// name walks it); nullptr when no control has the name.
QWidget *form_widget(Widget &w, const QString &name);
