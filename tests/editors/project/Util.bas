Attribute VB_Name = "Util"
Option Explicit

' Adds the tax to an amount.
Public Function AddTax(ByVal Amount As Currency) As Currency
    AddTax = Amount * 1.2
End Function
