/*
 * Loads the update server's catalogue, turns the reader's two known failures into Italian messages
 * for the operator, and then indexes the records by AreaCode and Order.
 */
#include "core/ServerCatalogue.h"

#include "platform/DataPacket.h"
#include "platform/DataSet.h"
#include "platform/Exceptions.h"

void LoadServerCatalogue(DataSet& catalogue, const QString& fileName) {
    try {
        catalogue.LoadFromFile(fileName);
    } catch (const EMissingDataPacket&) {
        throw Exception(QStringLiteral(
            "Elenco aggiornamenti non scaricato correttamente.\nIMPOSSIBILE CONTINUARE!\n\n"
            "Controllare le impostazioni della connessione, del Proxy e/o del FireWall.\nProvare "
            "anche a pulire i file temporanei e la cronologia di internet."));
    } catch (const EDatabaseError&) {
        throw Exception(
            QStringLiteral("Elenco aggiornamenti non disponibile.\nIMPOSSIBILE CONTINUARE"));
    }
    // The index is set only after a load that did not throw, because either failure leaves this
    // function through its throw.
    catalogue.SetIndexFieldNames(QStringLiteral("AreaCode;Order"));
}
