// A window a link can be dragged from, as from a browser's page, for the
// end-to-end tests: a press of the left button in it starts the drag of the
// link (text/uri-list and text/plain); when the drag ends it prints what the
// target answered ("copied", "moved", "linked" or "refused"). It runs on
// until it is ended, as a browser does: the target reads the link from it
// after the drop.
//   link_drag_source LINK

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
  public:
    explicit Source(const QString& link) : m_link(link) {
        setWindowTitle(QStringLiteral("link drag source"));
        resize(200, 100);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        auto* offered = new QMimeData;
        offered->setUrls({QUrl(m_link)});
        offered->setText(m_link);
        auto* drag = new QDrag(this);
        drag->setMimeData(offered);
        std::printf("dragging\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction);
        std::printf("%s\n", action == Qt::CopyAction   ? "copied"
                            : action == Qt::MoveAction ? "moved"
                            : action == Qt::LinkAction ? "linked"
                                                       : "refused");
        std::fflush(stdout);
    }

  private:
    QString m_link;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: link_drag_source LINK\n");
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]));
    source.show();
    return application.exec();
}
