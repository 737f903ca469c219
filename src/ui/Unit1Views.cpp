#include "Unit1.h"

void TForm1::ButtonReadIDClick()
{
    // Filled by the views.
}

void TForm1::Button_ShuaXinClick()
{
    // Filled by the views.
}

void TForm1::Button_ReadSpiderClick()
{
    // Filled by the views.
}

void TForm1::Button_ChuShiHuaClick()
{
    // Filled by the views.
}

void TForm1::Button3Click()
{
    // Filled by the views.
}

void TForm1::Button5Click()
{
    // Filled by the views.
}

void TForm1::Button6Click()
{
    // Filled by the views.
}
