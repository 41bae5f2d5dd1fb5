#include "ScoreView.h"

ScoreViewState ScoreView;

double GetCurrentZoom() { return ScoreView.zoom; }
double PageToViewX(double x) { return x * ScoreView.zoom + ScoreView.offsetX; }
double PageToViewY(double y) { return y * ScoreView.zoom + ScoreView.offsetY; }
double PageToViewLength(double length) { return length * ScoreView.zoom; }
double ViewToPageX(double x) { return (x - ScoreView.offsetX) / ScoreView.zoom; }
double ViewToPageY(double y) { return (y - ScoreView.offsetY) / ScoreView.zoom; }
void ResetScoreView() { ScoreView = ScoreViewState{}; }
