#pragma once

// Running counts of one camera since the store was created.
struct CamStatsDatas {
    int camTotalCount = 0;
    int camNGCount = 0;
    int camOKCount = 0;
};
