// The main window's generated form (widget.ui, written by form/gen-form from
// form/widget.tsv): Ui_Widget, the 461 objects of every screen by name.
#pragma once

#include "ui_widget.h"
