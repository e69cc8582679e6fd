Attribute VB_Name = "Main"
Option Explicit

Public Sub Main()
    Dim p As Point
    Dim c As Counter
    Dim Amount As Currency
    Set c = New Counter
    p.X = 1
    Total = AddTax(100) + p.X
    Total = Total + AddTax(5, 0.1)
    Café = Total: c.Add Café
End Sub
