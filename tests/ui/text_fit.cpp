#include "text_fit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QImage>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

namespace ui {

namespace {

std::string object_path(const QWidget *w) {
    std::vector<std::string> parts;
    for (const QWidget *p = w; p; p = p->isWindow() ? nullptr : p->parentWidget())
        parts.push_back(p->objectName().isEmpty() ? p->metaObject()->className() : p->objectName().toStdString());
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        path += (path.empty() ? "" : "/") + *it;
    return path;
}

// What of `w` its window shows: its rectangle cut by every ancestor's, in
// the window's coordinates. `scrolled` is the same cut only by the
// ancestors inside a scroll area's viewport: the viewport cuts its content
// where the user scrolled it.
QRect visible_rect(const QWidget *w, QRect *scrolled) {
    QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    *scrolled = r;
    bool in_viewport = false;
    for (const QWidget *p = w->parentWidget(); p && !w->isWindow(); p = p->isWindow() ? nullptr : p->parentWidget()) {
        const QRect pr(p->mapTo(p->window(), QPoint(0, 0)), p->size());
        r &= pr;
        const auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
        in_viewport = in_viewport || (area && area->viewport() == p);
        if (!in_viewport)
            *scrolled &= pr;
    }
    return r;
}

QRect in_window(const QWidget *w, const QRect &r) { return r.translated(w->mapTo(w->window(), QPoint(0, 0))); }

// The part of a line box that glyphs cover: the box less the font's room
// above the text's highest glyph and below its lowest.
QRect ink(const QRect &box, const QFontMetrics &fm, const QString &text) {
    const QRect tight = fm.tightBoundingRect(text);
    const int above = std::max(0, fm.ascent() + tight.top());
    const int below = std::max(0, fm.descent() - tight.bottom());
    return box.adjusted(0, above, 0, -below);
}

// The rows of glyph pixels a box may cut before a text counts as taller:
// the measured ink is the font's, and its outermost rows are the faint
// edges of a descender or an accent.
constexpr int kInkSlack = 2;

struct Measured {
    QRect box;   // where the text may go, widget coordinates
    QSize need;  // what it takes
    QRect drawn; // where its glyphs land, widget coordinates
    std::vector<QRect> words; // the same, word by word, for one line of plain text
};

// The words of one line of `text` drawn in `drawn`: the blanks between
// them are room the layout may give a sibling (an icon between brackets).
std::vector<QRect> words(const QRect &drawn, const QFontMetrics &fm, const QString &text) {
    if (text.contains(QLatin1Char('\n')))
        return {drawn};
    std::vector<QRect> out;
    for (int i = 0; i < text.size();) {
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        int j = i;
        while (j < text.size() && !text[j].isSpace())
            ++j;
        const int x = drawn.left() + fm.horizontalAdvance(text.left(i));
        out.emplace_back(x, drawn.top(), fm.horizontalAdvance(text.mid(i, j - i)), drawn.height());
        i = j;
    }
    return out;
}

QString plain(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

bool measure_label(const QLabel *l, Measured *m) {
    const QString text = l->text();
    if (text.isEmpty())
        return false;
    QRect cr = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QFontMetrics fm(l->font());
    int indent = l->indent();
    if (indent < 0)
        indent = l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    const Qt::Alignment align = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            cr.setLeft(cr.left() + indent);
        if (align & Qt::AlignRight)
            cr.setRight(cr.right() - indent);
    }
    const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (l->wordWrap())
            doc.setTextWidth(cr.width());
        m->need = QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
        m->drawn = QStyle::alignedRect(l->layoutDirection(), align, m->need, cr);
        m->words = {m->drawn};
    } else {
        const int flags = int(align) | Qt::TextExpandTabs | (l->wordWrap() ? Qt::TextWordWrap : 0);
        m->need = fm.boundingRect(QRect(0, 0, l->wordWrap() ? cr.width() : INT_MAX / 4, INT_MAX / 4),
                                  flags & ~int(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask), text)
                      .size();
        m->drawn = ink(QStyle::alignedRect(l->layoutDirection(), align, m->need, cr), fm, text);
        m->words = l->wordWrap() ? std::vector<QRect>{m->drawn} : words(m->drawn, fm, text);
    }
    m->box = cr;
    return true;
}

bool measure_button(const QAbstractButton *b, Measured *m) {
    const QString text = plain(b->text());
    if (text.isEmpty())
        return false;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement element;
    if (const auto *p = qobject_cast<const QPushButton *>(b)) {
        element = QStyle::SE_PushButtonContents;
        if (p->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (p->menu())
            opt.features |= QStyleOptionButton::HasMenu;
    } else if (qobject_cast<const QCheckBox *>(b)) {
        element = QStyle::SE_CheckBoxContents;
    } else {
        return false;
    }
    const QRect cr = b->style()->subElementRect(element, &opt, b);
    const QFontMetrics fm(b->font());
    const QRect lines = fm.boundingRect(QRect(0, 0, INT_MAX / 4, INT_MAX / 4), Qt::TextShowMnemonic, b->text());
    QSize need = lines.size();
    if (!opt.icon.isNull())
        need = QSize(need.width() + opt.iconSize.width() + 4, std::max(need.height(), opt.iconSize.height()));
    m->box = cr;
    m->need = need;
    m->drawn = ink(QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, lines.size(), cr), fm, text);
    m->words = words(m->drawn, fm, text);
    return true;
}

void add(std::vector<TextFault> *out, const QWidget *w, const QString &text, const char *fault, const QRect &box,
         const QSize &need, const std::string &other = "") {
    out->push_back({object_path(w), w->metaObject()->className(), text.toStdString(), fault, in_window(w, box), need,
                    other});
}

// The part of a picture shown in `shown` that holds drawn pixels: a glyph
// on a transparent square paints its outline, not the whole square.
QRect drawn_part(const QPixmap &pix, const QRect &shown) {
    const QImage img = pix.toImage().convertToFormat(QImage::Format_ARGB32);
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(row[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {};
    const double sx = double(shown.width()) / img.width(), sy = double(shown.height()) / img.height();
    return QRect(shown.left() + qFloor(left * sx), shown.top() + qFloor(top * sy),
                 qCeil((right - left + 1) * sx), qCeil((bottom - top + 1) * sy));
}

// Whether a view breaks its cells' texts into lines.
bool wraps(const QAbstractItemView *v) {
    if (const auto *t = qobject_cast<const QTableView *>(v))
        return t->wordWrap();
    if (const auto *l = qobject_cast<const QListView *>(v))
        return l->wordWrap();
    if (const auto *t = qobject_cast<const QTreeView *>(v))
        return t->wordWrap();
    return false;
}

// The style option of a view's cell, as the view draws it: its rectangle,
// font, text and picture.
QStyleOptionViewItem cell_option(const QAbstractItemView *v, const QModelIndex &i) {
    QStyleOptionViewItem opt;
    opt.initFrom(v->viewport());
    opt.rect = v->visualRect(i);
    const QVariant font = i.data(Qt::FontRole);
    opt.font = font.isValid() ? font.value<QFont>() : v->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.text = i.data(Qt::DisplayRole).toString();
    opt.features |= QStyleOptionViewItem::HasDisplay;
    if (!i.data(Qt::DecorationRole).isNull())
        opt.features |= QStyleOptionViewItem::HasDecoration;
    opt.decorationSize = v->iconSize().isValid() ? v->iconSize() : QSize(16, 16);
    if (wraps(v))
        opt.features |= QStyleOptionViewItem::WrapText;
    return opt;
}

// Where a sibling paints, in its parent's coordinates: a label its words
// or its picture's drawn part (an empty one nothing), a container or a button without
// text and icon nothing of its own (a panel; a container's children are
// not the text's siblings), any other widget its whole rectangle.
std::vector<QRect> painted(const QWidget *s) {
    if (const auto *l = qobject_cast<const QLabel *>(s)) {
        Measured m;
        if (measure_label(l, &m)) {
            std::vector<QRect> out;
            for (const QRect &r : m.words)
                out.push_back(r.translated(s->pos()) & s->geometry());
            return out;
        }
        const QPixmap pix = l->pixmap(Qt::ReturnByValue);
        if (!pix.isNull()) {
            const QSize size = l->hasScaledContents() ? l->contentsRect().size() : pix.size() / pix.devicePixelRatio();
            const QRect shown = QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, l->contentsRect());
            const QRect part = drawn_part(pix, shown);
            if (part.isEmpty())
                return {};
            return {part.translated(s->pos())};
        }
        return {};
    }
    if (const auto *b = qobject_cast<const QAbstractButton *>(s))
        if (b->text().isEmpty() && b->icon().isNull())
            return {}; // a bare button: a panel, as a frame is
    const char *cls = s->metaObject()->className();
    if (!strcmp(cls, "QWidget") || !strcmp(cls, "QFrame") || !strcmp(cls, "QStackedWidget"))
        return {};
    return {s->geometry()};
}

// ---- What shows through the layers under a text ----
//
// A text drawn on a see-through frame (a question over a picker, a panel
// over a page) shows what lies under the frame between its glyphs: the
// rows of the picker run through the question. Only a layer that paints
// every pixel opaque hides what is under it; a smoke of any alpha below
// full lets the words under it through.

QRect window_rect(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Something a widget under the text paints, in the window's coordinates.
struct Mark {
    QRect rect;
    const QWidget *widget;
};

// Where the shown cells of a view have their texts (an empty row paints
// nothing a text could run into).
void cell_marks(const QAbstractItemView *v, std::vector<Mark> *out) {
    const QAbstractItemModel *model = v->model();
    if (!model)
        return;
    const QRect port = v->viewport()->rect();
    const QPoint origin = v->viewport()->mapTo(v->window(), QPoint(0, 0));
    for (int r = 0; r < model->rowCount(v->rootIndex()); ++r)
        for (int c = 0; c < model->columnCount(v->rootIndex()); ++c) {
            const QModelIndex i = model->index(r, c, v->rootIndex());
            const QStyleOptionViewItem opt = cell_option(v, i);
            if (opt.text.isEmpty() || !port.intersects(opt.rect))
                continue;
            const QRect box = v->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, v);
            const QVariant a = i.data(Qt::TextAlignmentRole);
            const Qt::Alignment align = a.isValid() ? Qt::Alignment(a.toInt()) : Qt::AlignLeft | Qt::AlignVCenter;
            const QSize need(std::min(opt.fontMetrics.horizontalAdvance(opt.text), box.width()),
                             std::min(opt.fontMetrics.height(), box.height()));
            const QRect text = QStyle::alignedRect(v->layoutDirection(), align, need, box) & port;
            if (!text.isEmpty())
                out->push_back({text.translated(origin), v});
        }
}

// What `d` and its shown children paint, in the window's coordinates. A
// widget that holds others (a page, a panel) marks by its children, and
// one that spans the whole of `backdrop` (a picture or a surface behind
// the text's frame) is its background, not a mark.
void layer_marks(const QWidget *d, const QRect &backdrop, std::vector<Mark> *out) {
    if (d->isWindow() || !d->isVisibleTo(d->parentWidget()))
        return;
    bool holds = false;
    for (const QObject *o : d->children())
        if (const auto *c = qobject_cast<const QWidget *>(o))
            holds = holds || (!c->isWindow() && c->isVisibleTo(d));
    if (const auto *v = qobject_cast<const QAbstractItemView *>(d)) {
        cell_marks(v, out);
    } else if (!holds && !window_rect(d).contains(backdrop)) {
        const QPoint origin = d->parentWidget()->mapTo(d->window(), QPoint(0, 0));
        for (const QRect &r : painted(d))
            if (!r.isEmpty())
                out->push_back({r.translated(origin), d});
    }
    for (const QObject *o : d->children())
        if (const auto *c = qobject_cast<const QWidget *>(o))
            layer_marks(c, backdrop, out);
}

// The part of the window around a text, painted layer by layer from the
// text down: which of its pixels the layers so far cover opaque.
class Cover {
  public:
    explicit Cover(const QRect &box) : box_(box), img_(box.size(), QImage::Format_ARGB32_Premultiplied) {
        img_.fill(Qt::transparent);
    }
    // Paints `w` (with its children when `children`) under what is there.
    void add_under(const QWidget *w, bool children) {
        const QRect r = window_rect(w) & box_;
        if (r.isEmpty())
            return;
        QImage layer(r.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        const QRect source = r.translated(-window_rect(w).topLeft());
        const_cast<QWidget *>(w)->render(&layer, QPoint(0, 0), QRegion(source),
                                         children ? QWidget::DrawChildren : QWidget::RenderFlags());
        QPainter p(&img_);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        p.drawImage(r.topLeft() - box_.topLeft(), layer);
    }
    // Whether some pixel of `r` (window coordinates) is not covered opaque.
    bool shows(const QRect &r) const {
        const QRect in = (r & box_).translated(-box_.topLeft());
        for (int y = in.top(); y <= in.bottom(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(img_.constScanLine(y));
            for (int x = in.left(); x <= in.right(); ++x)
                if (qAlpha(row[x]) != 255)
                    return true;
        }
        return false;
    }
    bool covered() const { return !shows(box_); }

  private:
    QRect box_;
    QImage img_;
};

// The marks of the layers under the frames `w` stands on that show
// between the words of its text, from the nearest layer down until an
// opaque one; `w`'s own siblings are the sibling check's.
void check_layers(const QWidget *w, const Measured &m, const QString &text, std::vector<TextFault> *out) {
    QRect unscrolled;
    const QRect shown = visible_rect(w, &unscrolled);
    std::vector<QRect> words;
    QRect box;
    for (const QRect &r : m.words) {
        const QRect word = in_window(w, r) & shown;
        if (!word.isEmpty()) {
            words.push_back(word);
            box |= word;
        }
    }
    if (words.empty())
        return;
    Cover cover(box);
    for (const QWidget *x = w; x && !x->isWindow(); x = x->parentWidget()) {
        cover.add_under(x, false);
        if (cover.covered())
            return;
        if (x == w)
            continue;
        const QWidget *parent = x->parentWidget();
        const QObjectList &siblings = parent->children();
        for (int i = siblings.indexOf(const_cast<QWidget *>(x)) - 1; i >= 0; --i) {
            const auto *s = qobject_cast<const QWidget *>(siblings[i]);
            if (!s || s->isWindow() || !s->isVisibleTo(parent) || !window_rect(s).intersects(box))
                continue;
            std::vector<Mark> marks;
            layer_marks(s, window_rect(x), &marks);
            for (const Mark &mark : marks)
                for (const QRect &word : words)
                    if (mark.rect.intersects(word) && cover.shows(mark.rect & word)) {
                        add(out, w, text, "covered", m.box, m.need, object_path(mark.widget));
                        return;
                    }
            cover.add_under(s, true);
            if (cover.covered())
                return;
        }
    }
}

// The label or button `w`: its text's size against its box and the part
// of the window that shows it, and the siblings its glyphs meet.
void check_widget(const QWidget *w, std::vector<TextFault> *out) {
    Measured m;
    QString text;
    if (const auto *l = qobject_cast<const QLabel *>(w)) {
        if (!measure_label(l, &m))
            return;
        text = l->text();
    } else if (const auto *b = qobject_cast<const QAbstractButton *>(w)) {
        if (!measure_button(b, &m))
            return;
        text = b->text();
    } else {
        return;
    }
    QRect unscrolled;
    const QRect shown = visible_rect(w, &unscrolled);
    const QRect drawn = in_window(w, m.drawn);
    if (!shown.intersects(drawn))
        return; // off the window, or scrolled away
    const QRect clipped = drawn & unscrolled;
    if (m.need.width() > m.box.width() || clipped.width() < drawn.width())
        add(out, w, text, "wider", m.box, m.need);
    else if (m.drawn.top() < m.box.top() - kInkSlack || m.drawn.bottom() > m.box.bottom() + kInkSlack ||
             clipped.height() < drawn.height() - 2 * kInkSlack)
        add(out, w, text, "taller", m.box, m.need);
    check_layers(w, m, text, out);
    // A sibling drawn over the glyphs, or under them, unless it is the
    // panel the widget sits on.
    const QWidget *parent = w->parentWidget();
    if (!parent || w->isWindow())
        return;
    for (const QObject *o : parent->children()) {
        const auto *s = qobject_cast<const QWidget *>(o);
        if (!s || s == w || s->isWindow() || !s->isVisibleTo(parent) || s->geometry().contains(w->geometry()))
            continue;
        const std::vector<QRect> marks = painted(s);
        for (const QRect &word : m.words)
            if (std::any_of(marks.begin(), marks.end(), [&](const QRect &r) {
                    return r.intersects(word.translated(w->pos()) & w->geometry());
                })) {
                add(out, w, text, "covered", m.box, m.need, object_path(s));
                break;
            }
    }
}

// The cells of a view that draws its texts whole (no eliding): each
// visible cell's text against its text rectangle, in lines where the view
// wraps.
void check_cells(const QAbstractItemView *v, std::vector<TextFault> *out) {
    const QAbstractItemModel *model = v->model();
    if (!model || v->textElideMode() != Qt::ElideNone)
        return;
    const QRect port = v->viewport()->rect();
    for (int r = 0; r < model->rowCount(v->rootIndex()); ++r) {
        for (int c = 0; c < model->columnCount(v->rootIndex()); ++c) {
            const QModelIndex i = model->index(r, c, v->rootIndex());
            const QString text = i.data(Qt::DisplayRole).toString();
            const QRect cell = v->visualRect(i);
            if (text.isEmpty() || cell.width() <= 0 || !port.contains(cell.center()))
                continue;
            // A view that wraps breaks the text at its blanks into the
            // cell's width, and cuts the lines below the cell's height.
            QStyleOptionViewItem opt = cell_option(v, i);
            const bool wrap = wraps(v);
            opt.features &= ~QStyleOptionViewItem::WrapText;
            QRect box = v->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, v);
            if (wrap)
                box = QRect(box.left(), opt.rect.top(), box.width(), opt.rect.height());
            const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
            const QRect room(0, 0, wrap ? std::max(1, box.width() - 2 * margin) : INT_MAX / 4, INT_MAX / 4);
            const QSize need = opt.fontMetrics.boundingRect(room, wrap ? int(Qt::TextWordWrap) : 0, text).size() +
                               QSize(2 * margin, 0);
            const char *fault = need.width() > box.width()                               ? "wider"
                                : wrap && need.height() > box.height() + kInkSlack      ? "taller"
                                                                                        : nullptr;
            if (fault)
                out->push_back({object_path(v) + "/cell(" + std::to_string(r) + "," + std::to_string(c) + ")",
                                v->metaObject()->className(), text.toStdString(), fault,
                                in_window(v->viewport(), box), need, ""});
        }
    }
}

void walk(const QWidget *w, const QWidget *top, std::vector<TextFault> *out) {
    if (w != top && !w->isVisibleTo(top))
        return;
    check_widget(w, out);
    if (const auto *v = qobject_cast<const QAbstractItemView *>(w))
        check_cells(v, out);
    for (const QObject *o : w->children())
        if (const auto *c = qobject_cast<const QWidget *>(o))
            if (!c->isWindow())
                walk(c, top, out);
}

struct Listed {
    std::string list, program, widget, cls, text, fault, box;
};

// The entries of both lists of the reviewed file: "reviewed" (a layout
// that fixes both the box and the text) and "open" (a fault seen and not
// yet mended, which a shot marks but a test does not fail on).
const std::vector<Listed> &listed() {
    static std::once_flag once;
    static std::vector<Listed> list;
    std::call_once(once, [] {
        std::ifstream in(UI_TEXT_FIT_REVIEWED);
        nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_object() || !doc["reviewed"].is_array() || !doc["open"].is_array()) {
            ADD_FAILURE() << UI_TEXT_FIT_REVIEWED << ": no arrays \"reviewed\" and \"open\"";
            return;
        }
        for (const char *name : {"reviewed", "open"})
            for (const auto &e : doc[name]) {
                auto s = [&](const char *k) { return e.contains(k) ? e[k].get<std::string>() : std::string(); };
                if (s("program").empty() || s("reason").empty() || (s("widget").empty() && s("text").empty()))
                    ADD_FAILURE() << UI_TEXT_FIT_REVIEWED << ": an entry without program, reason, widget or text: "
                                  << e.dump();
                list.push_back({name, s("program"), s("widget"), s("class"), s("text"), s("fault"), s("box")});
            }
    });
    return list;
}

bool full_match(const std::string &pattern, const std::string &s) {
    return pattern.empty() || std::regex_match(s, std::regex(pattern));
}

} // namespace

std::vector<TextFault> text_faults(QWidget *top) {
    std::vector<TextFault> out;
    top->ensurePolished();
    walk(top, top, &out);
    return out;
}

std::string describe(const TextFault &f) {
    std::ostringstream s;
    s << f.path << " (" << f.cls << ") \"" << f.text << "\": " << f.fault;
    if (f.fault == "covered")
        s << " by " << f.other;
    s << "; box " << f.box.width() << "x" << f.box.height() << "+" << f.box.x() << "+" << f.box.y() << ", text "
      << f.need.width() << "x" << f.need.height();
    return s.str();
}

std::string tested_program(const std::string &test_program) {
    for (const char *p : {"lcdpanel", "touchdeck", "joypanel"})
        if (test_program.rfind(p, 0) == 0)
            return p;
    if (test_program.rfind("lcd_", 0) == 0)
        return "lcdpanel";
    return test_program;
}

const char *text_fault_listed(const TextFault &f, const std::string &program) {
    for (const auto &e : listed())
        if (e.program == program && full_match(e.widget, f.path) && (e.cls.empty() || e.cls == f.cls) &&
            full_match(e.text, f.text) && (e.fault.empty() || e.fault == f.fault) &&
            (e.box.empty() || e.box == std::to_string(f.box.width()) + "x" + std::to_string(f.box.height())))
            return e.list.c_str();
    return nullptr;
}

} // namespace ui
