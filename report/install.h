#pragma once
// Puts the report extensions' barcode drawing into the report engine: the
// engine's one- and two-dimensional barcode views are drawn by TStBarCode and
// TRM2DBarCodeDrawing, each view keeping its own instance between drawings.

// Registers the painters ("1d", "qrcode", "pdf417") and the hook through which
// the engine tells the printer's resolution when a report is shown or printed.
void install_report();
