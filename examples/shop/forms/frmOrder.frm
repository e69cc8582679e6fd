VERSION 5.00
Begin VB.Form frmOrder 
   Caption         =   "Order"
   ClientHeight    =   2400
   ClientWidth     =   4800
   BeginProperty Font 
      Name            =   "MS Sans Serif"
      Size            =   8.25
   EndProperty
   Begin VB.TextBox txtQty 
      Height          =   285
      Text            =   "1"
   End
   Begin VB.CommandButton cmdAdd 
      Caption         =   "&Add"
      Default         =   -1  'True
   End
   Begin VB.Label lblTotal 
      Caption         =   "Total"
   End
End
Attribute VB_Name = "frmOrder"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Option Explicit

Private WithEvents Account As CAccount

Private Sub Form_Load()
    Set Account = New CAccount
    Account.Owner = "Café Müller"
End Sub

Private Sub cmdAdd_Click()
    AddLine "Coffee", CInt(txtQty.Text), 2.5
    lblTotal.Caption = Format$(OrderTotal(pmCard), "0.00")
    Account.Charge LineTotal(LineCount)
End Sub

Private Sub Account_Changed(ByVal NewBalance As Currency)
    Caption = "Order - balance " & NewBalance
End Sub
