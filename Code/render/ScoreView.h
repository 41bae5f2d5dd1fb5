// The score view's zoom and offsets that page-unit drawing converts through: page x and y to view
// units and back, and lengths at the current zoom.
#pragma once

struct ScoreViewState {
    double zoom = 1.0;
    double offsetX = 0.0;   // view units added after scaling
    double offsetY = 0.0;
};
extern ScoreViewState ScoreView;

double GetCurrentZoom();
double PageToViewX(double x);
double PageToViewY(double y);
double PageToViewLength(double length);
double ViewToPageX(double x);
double ViewToPageY(double y);
void ResetScoreView();
