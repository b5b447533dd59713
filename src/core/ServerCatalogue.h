#pragma once

#include <QString>

class DataSet;

// Loads a catalogue downloaded from the update server into catalogue, sorted by area and
// order as the selection shows it. A file that holds no data packet raises the text that
// points at the connection, one the reader refuses otherwise "Elenco aggiornamenti non
// disponibile."; any other failure (a missing file among them) is the reader's own.
void LoadServerCatalogue(DataSet& catalogue, const QString& fileName);
