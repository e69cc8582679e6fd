Attribute VB_Name = "Util"
Option Explicit

' Adds the tax to an amount.
' Rounded by the caller.
Public Function AddTax(ByVal Amount As Currency, _
                       Optional ByVal Rate As Double = 0.2) As Currency
    AddTax = Amount * (1 + Rate)
End Function

Public Type Point
    X As Long
    Y As Long
End Type

Public Total As Long
Public Café As Long
