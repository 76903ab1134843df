#pragma once

#include <QtGlobal>

// Running counts of one camera since the store was created; 64-bit, a long
// run of a fast line passes 2^31 pieces.
struct CamStatsDatas {
    qint64 camTotalCount = 0;
    qint64 camNGCount = 0;
    qint64 camOKCount = 0;
};
