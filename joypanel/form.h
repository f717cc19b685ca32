// The main window's generated form (widget.ui, written by form/gen-form from
// form/widget.tsv): Ui_Widget, the 795 controls of every page by name.
#pragma once

#include "ui_widget.h"

class QWidget;

// A control of the form by its member's name (the name it has in the form),
// from a table of the form's members; nullptr when the form has no such
// control.
QWidget *form_member(Ui_Widget &ui, const char *name);
