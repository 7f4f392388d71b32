#include "ui/ScheduleWindow.h"

#include "ui/ScheduleModel.h"

#include <QHeaderView>
#include <QLayout>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableView>

// Where the schedule window stands on the screen, and which batch it shows in sight.

namespace {

// A title bar and borders in the screen's pixels, until the window manager has told the real
// ones: window managers draw them unscaled.
const QMargins AssumedFrame(4, 30, 4, 4);
// Pixels between the parts, and around them, where the screen is short.
constexpr int TightGap = 2;

} // namespace

bool frmSchedule::chooseBatch(const QString &section)
{
    const auto &batches = m_model->overview().Batches;
    const QString key = RunHistory::sectionKey(section);
    for (int row = 0; row < int(batches.size()); ++row) {
        if (RunHistory::sectionKey(batches[size_t(row)].Section) != key)
            continue;
        tblBatches->setCurrentIndex(m_model->index(row, 0));
        tblBatches->scrollTo(m_model->index(row, 0));
        return true;
    }
    return false;
}

void frmSchedule::placeOn(const QRect &area)
{
    // Known once the window manager has framed the window.
    const QRect outerNow = frameGeometry();
    const QRect innerNow = geometry();
    const QMargins known(innerNow.left() - outerNow.left(), innerNow.top() - outerNow.top(),
                         outerNow.right() - innerNow.right(),
                         outerNow.bottom() - innerNow.bottom());
    const QMargins frame = known.isNull() ? AssumedFrame / devicePixelRatioF() : known;

    const QSize room = area.size().shrunkBy(frame);
    // A short screen: the detail starts small, so that the window fits and the table keeps
    // its rows (see resizeEvent).
    setDetailLines(MostDetailLines);
    setTight(false);
    const auto tooTall = [&] {
        return minimumSizeHint().height() > room.height() || sizeHint().height() > room.height();
    };
    if (tooTall())
        setDetailLines(FewestDetailLines);
    // Still too tall (scale 2 on a 1280 x 800 screen): the gaps between the parts go first,
    // then the table would lose its rows.
    if (tooTall())
        setTight(true);
    // The window's minimum follows the parts now, not the four lines of a moment ago.
    layout()->activate();
    resize(sizeHint().expandedTo(minimumSizeHint()).boundedTo(room));
    QRect outer = QRect(QPoint(), size()).marginsAdded(frame);
    if (isVisible())
        outer.moveTopLeft(outerNow.topLeft());
    else
        outer.moveCenter(area.center());
    outer.moveLeft(qMax(area.left(), qMin(outer.left(), area.right() + 1 - outer.width())));
    outer.moveTop(qMax(area.top(), qMin(outer.top(), area.bottom() + 1 - outer.height())));
    move(outer.topLeft());
}

void frmSchedule::setTight(bool tight)
{
    const auto metric = [&](QStyle::PixelMetric which) {
        return tight ? TightGap : style()->pixelMetric(which);
    };
    layout()->setSpacing(tight ? TightGap : -1); // -1: the style's
    layout()->setContentsMargins(
        metric(QStyle::PM_LayoutLeftMargin), metric(QStyle::PM_LayoutTopMargin),
        metric(QStyle::PM_LayoutRightMargin), metric(QStyle::PM_LayoutBottomMargin));
}

void frmSchedule::setDetailLines(int lines)
{
    if (lines == m_detailLines)
        return;
    m_detailLines = lines;
    txtDetail->setFixedHeight(
        txtDetail->fontMetrics().lineSpacing() * lines +
        2 * (txtDetail->frameWidth() + int(txtDetail->document()->documentMargin())));
}

void frmSchedule::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout has placed the parts for this size already. One line of the detail is less
    // than a row of the table, so a line taken back costs the table at most one row: asking
    // for three rows more than lines keeps this from going back and forth.
    if (!tblBatches->isVisible())
        return;
    const int rows = tblBatches->viewport()->height() /
                     qMax(1, tblBatches->verticalHeader()->defaultSectionSize());
    if (rows <= m_detailLines && m_detailLines > FewestDetailLines)
        setDetailLines(m_detailLines - 1);
    else if (rows >= m_detailLines + 3 && m_detailLines < MostDetailLines &&
             minimumSizeHint().height() + txtDetail->fontMetrics().lineSpacing() <= height())
        // Never a line that would make the window taller than it was placed.
        setDetailLines(m_detailLines + 1);
}
