// The window's fixed texts: the form's from the language document, through
// the window's own lookup (a missing text reads as empty, logged once).
#include "formtexts.h"
#include "widget.h"

void Widget::Language_text_refresh() {
    Form_texts_write(ui, [this](const char *group, const char *key, int index) { return text(group, key, index); });
}
