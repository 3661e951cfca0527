no tabs here
App	Key	0
App	Key	0g
App\q	Key	00
	Key	00
A	B	C	00
App	Key	00
Good	One	2a
