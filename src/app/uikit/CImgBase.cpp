/*
 * Factory and do-nothing start-up hooks for picture objects.
 */
#include "CImgBase.h"

#include "CImgGdiPlus.h"

CImgBase *CreateImgObject(int type)
{
    if (type == 1) {
        return new CImgGdiPlus;
    }
    return nullptr;
}

int InitGdiPlus()
{
    return 0;
}

void UninitGdiPlus()
{}
