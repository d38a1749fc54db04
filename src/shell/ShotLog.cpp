/*
 * Turns each finished shot into one row for the history's writer. RowOf flattens the report into
 * columns, and OnShotComplete hands the result to m_writer.
 */
#include "shell/ShotLog.h"

#include "config/SenderKind.h"

namespace sevrin {

ShotLogRow ShotLog::RowOf(const ShotReport& shot, const std::string& simulatorName) {
    ShotLogRow row;
    row.time = shot.time;
    row.hasBall = shot.hasBall;
    row.ball = shot.ball;
    row.hasClub = shot.hasClub;
    row.club = shot.club;
    row.simulator = simulatorName;
    // Written counts as delivered just as Accepted does; any other state leaves this false.
    row.delivered = shot.delivery == ShotReport::Delivery::Accepted ||
                    shot.delivery == ShotReport::Delivery::Written;
    row.test = shot.test;
    row.numberSent = shot.shotNumber;
    row.delivery = ShotReport::DeliveryName(shot.delivery);
    // Two outputs give one text such as "GSPro: accepted; Coach PC: accepted".
    for (const ShotReport::Output& output : shot.outputs) {
        if (!row.outputs.empty()) row.outputs += "; ";
        row.outputs += output.name + ": " + ShotReport::DeliveryName(output.delivery);
    }
    row.clubInHand = shot.inHand.club;
    row.handed = shot.inHand.handed;
    return row;
}

void ShotLog::OnShotComplete(const ShotReport& shot) {
    m_writer.Write(RowOf(shot, SenderKindDisplayName(shot.simulator)));
}

}  // namespace sevrin
