#pragma once

class QPainter;

// Each draws one icon on a 64 x 64 canvas the painter already covers.
namespace Icons {
void add(QPainter &p);
void remove(QPainter &p);
void plug(QPainter &p);
void edge(QPainter &p);
void layer(QPainter &p);
void lossFile(QPainter &p);
void losses(QPainter &p);
void dataConfig(QPainter &p);
void appIcon(QPainter &p);
void managerIcon(QPainter &p);
void save(QPainter &p);
void edit(QPainter &p);
void zoomIn(QPainter &p);
void zoomOut(QPainter &p);
void zoom100(QPainter &p);
void zoomFit(QPainter &p);
void model(QPainter &p);
void iteration(QPainter &p);
void refresh(QPainter &p);
}
