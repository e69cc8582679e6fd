Attribute VB_Name = "Main"
Option Explicit

Public Sub Main()
    Dim Total As Currency
    Total = AddTax(100)
    Total = Total + AddTax(5)
End Sub
